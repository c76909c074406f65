#include "vision/box_pictures.h"

#include <algorithm>

#include "compose/orders.h"
#include "compose/role_rules.h"
#include "cv/pixel_key.h"
#include "cv/template_match.h"
#include "vision/panels.h"

namespace talvoro::vision {

namespace {
constexpr double kCoveredIou = 0.4;
constexpr double kSearchMargin = 0.15;
constexpr double kFoundAgain = 0.85;
constexpr double kRestoredScore = 0.6;
constexpr double kPictureShare = 0.3;  // half the square's side, of the shorter side
constexpr std::int64_t kLeastHalfSide = 4;
}  // namespace

std::vector<printwin::VisionBox> restore_box_pictures(printwin::VisionPass& pass, const cv::Box& r,
                                                      const printwin::BgraImage& picture) {
  std::vector<printwin::VisionBox> restored;
  for (const printwin::BoxPicture& entry : pass.box_pictures) {
    if (!entry.picture) continue;
    const printwin::VisionBox box{
        entry.x1, entry.y1, entry.x2, entry.y2, kRestoredScore, compose::kKindDetector, 0};
    const bool covered = std::ranges::any_of(pass.element_boxes, [&](const printwin::VisionBox& e) {
      std::optional<double> iou = integer_iou(box, e);
      return iou && *iou > kCoveredIou;
    });
    if (covered) continue;
    const auto m = static_cast<std::int64_t>(
        kSearchMargin * static_cast<double>(std::max(entry.x2 - entry.x1, entry.y2 - entry.y1)));
    cv::Crop area = cv::crop_pixels(
        picture.pixels, picture.width, picture.height, std::max<std::int64_t>(0, entry.x1 - r.x1 - m),
        std::max<std::int64_t>(0, entry.y1 - r.y1 - m), entry.x2 - r.x1 + m, entry.y2 - r.y1 + m, 3);
    if (area.width < entry.side || area.height < entry.side) continue;
    if (cv::match_template(area.bytes, area.height, area.width, *entry.picture, entry.side, entry.side) <
        kFoundAgain)
      continue;
    pass.element_boxes.push_back(box);
    restored.push_back(box);
  }
  return restored;
}

void remember_box_pictures(printwin::VisionPass& pass, const cv::Box& r, const printwin::BgraImage& picture,
                           const std::vector<printwin::VisionBox>& restored) {
  std::vector<const printwin::VisionBox*> sources;
  for (const printwin::VisionBox& b : pass.panel_boxes) sources.push_back(&b);
  for (const printwin::VisionBox& b : restored) sources.push_back(&b);
  if (sources.size() > kMostBoxPictures) sources.resize(kMostBoxPictures);
  std::vector<printwin::BoxPicture> pictures;
  pictures.reserve(sources.size());
  const auto width = static_cast<std::int64_t>(picture.width),
             height = static_cast<std::int64_t>(picture.height);
  for (const printwin::VisionBox* b : sources) {
    printwin::BoxPicture entry{b->x1, b->y1, b->x2, b->y2, std::nullopt, 0};
    const auto half = static_cast<std::int64_t>(kPictureShare *
                                                static_cast<double>(std::min(b->x2 - b->x1, b->y2 - b->y1)));
    const std::int64_t cx = compose::floor_div(b->x1 + b->x2, 2) - r.x1;
    const std::int64_t cy = compose::floor_div(b->y1 + b->y2, 2) - r.y1;
    if (half >= kLeastHalfSide && cx - half >= 0 && cy - half >= 0 && cx + half <= width &&
        cy + half <= height) {
      cv::Crop square = cv::crop_pixels(picture.pixels, picture.width, picture.height, cx - half, cy - half,
                                        cx + half, cy + half, 3);
      entry.picture = std::move(square.bytes);
      entry.side = static_cast<std::size_t>(2 * half);
    }
    pictures.push_back(std::move(entry));
  }
  pass.box_pictures = std::move(pictures);
}

}  // namespace talvoro::vision
