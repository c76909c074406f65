/*
 * Sorts lists of indices by the boxes or words they refer to, leaving those records in place. Each
 * index must be valid for its records, as no comparator checks it.
 */
#include "compose/orders.h"

#include <cmath>

namespace talvoro::compose {

namespace {
constexpr double kReadingBand = 12.0;  // pixels at 96 DPI
}

void visit_order(std::vector<std::size_t>& indices, std::span<const VisitKey> keys) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a].set != keys[b].set) return !keys[a].set;
    return keys[a].area < keys[b].area;
  });
}

void word_reading_order(std::vector<std::size_t>& indices, const std::vector<ComposeWord>& words,
                        double scale) {
  // At scale 1.25 a row is 15 pixels high. The minimum of 1 prevents division by zero at very
  // small scales.
  const std::int64_t band = std::max<std::int64_t>(1, static_cast<std::int64_t>(scale * kReadingBand));
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    // Flooring puts a top of -1 in row -1; plain division would merge it into row 0.
    const std::int64_t ra = floor_div(words[a].y1, band);
    const std::int64_t rb = floor_div(words[b].y1, band);
    if (ra != rb) return ra < rb;
    return words[a].x1 < words[b].x1;
  });
}

void left_edge_order(std::vector<std::size_t>& indices, const std::vector<ComposeWord>& words) {
  std::stable_sort(indices.begin(), indices.end(),
                   [&](std::size_t a, std::size_t b) { return words[a].x1 < words[b].x1; });
}

}  // namespace talvoro::compose
