/*
 * Clips the changed areas to the window, widens them sideways, stretches them over the earlier
 * lines they touch and merges those that overlap. Earlier lines that no final area overlaps are
 * kept by index. Without a list of changes the plan is the whole window and keeps no line.
 */
#include "ocrtext/ocr_areas.h"

#include <algorithm>

#include "cv/boxes.h"

namespace talvoro::ocrtext {

namespace {

constexpr std::int64_t kWiden = 64;
constexpr std::int64_t kLineMargin = 4;

}  // namespace

OcrAreaPlan grow_ocr_areas(const OcrBox& window, const std::optional<std::vector<OcrBox>>& changed,
                           const std::vector<OcrBox>& line_boxes) {
  OcrAreaPlan plan;
  std::vector<OcrBox> areas;
  if (changed) {
    for (const OcrBox& a : *changed) {
      if (!boxes_overlap(a, window)) continue;
      areas.push_back(OcrBox{std::max(a.left, window.left), std::max(a.top, window.top),
                             std::min(a.right, window.right), std::min(a.bottom, window.bottom)});
    }
    if (areas.empty()) {
      for (std::size_t i = 0; i < line_boxes.size(); ++i) plan.keep.push_back(i);
      return plan;
    }
  } else {
    plan.areas = {window};
    return plan;
  }

  std::vector<cv::Box> grown;
  for (OcrBox a : areas) {
    a.left = std::max(a.left - kWiden, window.left);
    a.right = std::min(a.right + kWiden, window.right);
    // The box grows as the loop runs, so later lines are tested against the larger one. In a
    // window 1000 wide, an area from 100 to 200 widens to 36 to 264; a line at its height from 250
    // to 400 then stretches it to 404.
    for (const OcrBox& line : line_boxes) {
      if (!boxes_overlap(line, a)) continue;
      a.left = std::min(a.left, line.left - kLineMargin);
      a.top = std::min(a.top, line.top - kLineMargin);
      a.right = std::max(a.right, line.right + kLineMargin);
      a.bottom = std::max(a.bottom, line.bottom + kLineMargin);
    }
    // Only growth over lines can have passed the side edges again.
    if (!line_boxes.empty()) {
      a.left = std::max(a.left, window.left);
      a.right = std::min(a.right, window.right);
    }
    a.top = std::max(a.top, window.top);
    a.bottom = std::min(a.bottom, window.bottom);
    grown.push_back(cv::Box{a.left, a.top, a.right, a.bottom});
  }
  for (const cv::Box& b : cv::merge_overlapping_boxes(std::move(grown)))
    plan.areas.push_back(OcrBox{b.x1, b.y1, b.x2, b.y2});
  // Tested against the merged areas, so a line that only the merge covered is read again and not
  // kept as well.
  for (std::size_t i = 0; i < line_boxes.size(); ++i) {
    if (std::none_of(plan.areas.begin(), plan.areas.end(),
                     [&](const OcrBox& a) { return boxes_overlap(a, line_boxes[i]); }))
      plan.keep.push_back(i);
  }
  return plan;
}

}  // namespace talvoro::ocrtext
