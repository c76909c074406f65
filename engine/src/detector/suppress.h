#pragma once
// Greedy overlap suppression of detector candidates.

#include <cstddef>
#include <span>
#include <vector>

#include "detector/detection.h"

namespace talvoro::detector {

// Intersection over union; 0 for boxes that only touch or have no area. NaN edges are ignored by
// the min and max of the edges.
float box_iou(const DetectorBox& a, const DetectorBox& b);

// The indices of the boxes kept, highest score first (equal scores in input order): a box is
// dropped when its IoU with a box kept before it exceeds the threshold (a NaN IoU does).
std::vector<std::size_t> suppress_overlaps(std::span<const DetectorBox> boxes, std::span<const float> scores,
                                           float overlap_threshold);

}  // namespace talvoro::detector
