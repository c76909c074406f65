#pragma once
// Matching the elements of this scan of a window to those of its previous scan, so that an
// element re-read from a slightly shifted picture keeps its identity and, nearly unmoved, its box.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::compose {

// One element reduced for matching: its name, else its value text, else empty; its role; its box.
struct MatchEntry {
  std::string label;
  std::string role;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
};

struct ElementMatch {
  std::int64_t previous = -1;  // index into the previous entries, -1 for none
  bool same_box = false;       // every edge within the tolerance of the previous one's
  bool operator==(const ElementMatch&) const = default;
};

// One match per current entry, in order. Each takes the nearest untaken previous entry with the
// same label (and, for an empty label, the same role) whose centre lies within max(12, 8 x scale)
// city-block pixels; same_box when all four edges differ by at most max(6, 4 x scale).
std::vector<ElementMatch> match_previous_elements(std::span<const MatchEntry> previous,
                                                  std::span<const MatchEntry> current, double scale);

}  // namespace talvoro::compose
