#include "detector/suppress.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace talvoro::detector {

float box_iou(const DetectorBox& a, const DetectorBox& b) {
  const float iw = std::fmin(a.left + a.width, b.left + b.width) - std::fmax(a.left, b.left);
  const float ih = std::fmin(a.top + a.height, b.top + b.height) - std::fmax(a.top, b.top);
  const float inter = iw > 0 && ih > 0 ? iw * ih : 0.0f;
  const float uni = a.width * a.height + b.width * b.height - inter;
  return uni > 0 ? inter / uni : 0.0f;
}

std::vector<std::size_t> suppress_overlaps(std::span<const DetectorBox> boxes, std::span<const float> scores,
                                           float overlap_threshold) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Scores that compare unordered (NaN) count as equal and keep their input order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  std::vector<std::size_t> kept;
  for (std::size_t i : order) {
    const bool dropped = std::any_of(kept.begin(), kept.end(), [&](std::size_t k) {
      const float iou = box_iou(boxes[i], boxes[k]);
      return std::isnan(iou) || iou > overlap_threshold;
    });
    if (!dropped) kept.push_back(i);
  }
  return kept;
}

}  // namespace talvoro::detector
