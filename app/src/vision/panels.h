#pragma once
// The second detector run: the large areas the first run found (panels) are drawn, at up to their
// own size, into one 1024 x 1024 canvas, which the detector reads again; what it finds there is
// mapped back and merged into the element boxes. Panels whose pixels did not change come from the
// cache of the last mosaic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "cv/boxes.h"
#include "detector/detector.h"
#include "printwin/vision_pass.h"

namespace talvoro::vision {

using printwin::VisionBox;

inline constexpr std::size_t kMostPanels = 6;
inline constexpr std::int64_t kCanvasSide = 1024;

// Area of intersection over area of union; the intersection counts only when it is at least one
// pixel wide and high. None when both boxes have no area.
std::optional<double> integer_iou(const VisionBox& a, const VisionBox& b);

// Where a panel crop of width x height goes on the canvas: its top-left corner, its size there and
// its scale.
struct PanelSpot {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  double scale = 1.0;
  bool operator==(const PanelSpot&) const = default;
};

// Shelves of crops left to right, 16 pixels apart, each scaled down to at most `side` pixels
// (1024 for one panel, 512 for more); none for an empty crop. The first crop that would end below
// the canvas ends the placing: it and every later one get none.
std::vector<std::optional<PanelSpot>> shelve_panels(
    const std::vector<std::pair<std::size_t, std::size_t>>& crops, double side);

// `r` is the pass rectangle and `picture` its pixels. Changes element_boxes, panel_boxes and
// panel_cache.
void detect_in_panels(printwin::VisionPass& pass, detector::Detector& detector, const cv::Box& r,
                      const printwin::BgraImage& picture);

// The panels in `split` are replaced by their contents; every new box either improves the first
// entry it overlaps by more than half or joins the list.
void merge_panel_boxes(printwin::VisionPass& pass, const std::unordered_set<std::size_t>& split,
                       const std::vector<VisionBox>& found);

}  // namespace talvoro::vision
