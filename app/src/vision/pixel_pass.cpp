/*
 * Turns the pixels of a window or the whole screen into a list of elements, reading again only
 * what changed. scan_window_pixels finds the changed regions, widens them, drops the old results
 * there and reads them anew; compose_elements then builds the list. Lines and boxes stay in the
 * VisionPass between calls, so a scan without changes composes from the stored ones. Text and
 * contours are renewed by region, while the detector runs over the whole rectangle.
 */
#include "vision/pixel_pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "capture/frame_access.h"
#include "compose/composition.h"
#include "compose/role_rules.h"
#include "config/element_source.h"
#include "cv/own_outline.h"
#include "cv/regions.h"
#include "detector/detect.h"
#include "detector/loading.h"
#include "ocr/ocr_engines.h"
#include "ocr/ocr_image.h"
#include "vision/box_pictures.h"
#include "vision/panels.h"

namespace talvoro::vision {

namespace {

constexpr double kSideMargin = 64.0;  // x u, left and right of a changed region
constexpr double kRowMargin = 12.0;   // x u, above and below
constexpr std::int64_t kBoxMargin = 4;
constexpr std::int64_t kLineSlack = 2;  // x u, around a text line's box
constexpr double kFieldLowest = 16.0, kFieldTallest = 60.0, kFieldAspect = 3.5;
constexpr double kLeastTarget = 1280.0, kMostTarget = 2560.0;

// n x u cut toward zero; not-a-number gives 0.
std::int64_t pixels(double v) {
  return std::isnan(v) ? 0 : static_cast<std::int64_t>(v);
}

// Boxes that do not meet come out with their edges reversed, which empty() reports as empty.
cv::Box clamp_to(const cv::Box& b, const cv::Box& r) {
  return cv::Box{std::max(b.x1, r.x1), std::max(b.y1, r.y1), std::min(b.x2, r.x2), std::min(b.y2, r.y2)};
}

bool empty(const cv::Box& b) {
  return b.x2 <= b.x1 || b.y2 <= b.y1;
}

cv::Box box_of(const ocrtext::OcrBox& b) {
  return cv::Box{b.left, b.top, b.right, b.bottom};
}

cv::Box box_of(const printwin::VisionBox& b) {
  return cv::Box{b.x1, b.y1, b.x2, b.y2};
}

// A region from x 100 to 200 that meets a line from 150 to 400 then reaches to 404, and the next
// box is tested against the widened region.
void take_in(cv::Box& region, const cv::Box& box) {
  if (!cv::boxes_overlap(box, region)) return;
  region = cv::Box{std::min(region.x1, box.x1 - kBoxMargin), std::min(region.y1, box.y1 - kBoxMargin),
                   std::max(region.x2, box.x2 + kBoxMargin), std::max(region.y2, box.y2 + kBoxMargin)};
}

// The changed regions widened to the text lines and boxes they touch, so that a line is always
// read again whole.
std::vector<cv::Box> grow_regions(const printwin::VisionPass& pass, const std::vector<cv::Box>& regions,
                                  const cv::Box& r) {
  // At scale 1.5 this is 96 pixels to each side and 18 above and below.
  const std::int64_t side = pixels(kSideMargin * pass.scale), row = pixels(kRowMargin * pass.scale);
  std::vector<cv::Box> grown;
  for (cv::Box region : regions) {
    region = clamp_to(cv::Box{region.x1 - side, region.y1 - row, region.x2 + side, region.y2 + row}, r);
    for (const ocrtext::OcrLine& line : pass.ocr_lines) take_in(region, box_of(line.box));
    for (const printwin::VisionBox& b : pass.cv_boxes) take_in(region, box_of(b));
    grown.push_back(clamp_to(region, r));
  }
  // Regions that grew into each other are joined; read separately, a line lying in both would be
  // stored twice.
  return cv::merge_overlapping_boxes(std::move(grown));
}

bool overlaps_any(const cv::Box& b, const std::vector<cv::Box>& regions) {
  return std::any_of(regions.begin(), regions.end(),
                     [&](const cv::Box& g) { return cv::boxes_overlap(b, g); });
}

// Long, low shapes such as text fields: at scale 1, a height of 24 needs a width of at least 84.
bool field_like(const cv::CvRegion& g, double u) {
  const double w = static_cast<double>(g.x2 - g.x1), h = static_cast<double>(g.y2 - g.y1);
  return kFieldLowest * u <= h && h <= kFieldTallest * u && kFieldAspect * h <= w;
}

std::uint8_t kind_of(const cv::CvRegion& g) {
  if (g.kind == cv::kRegionIcon) return compose::kKindIcon;
  if (g.kind == cv::kRegionCheck) return compose::kKindCheck;
  return compose::kKindBox;
}

// A region within one line of text that has no frame or fill of its own is the strokes of its
// letters (the bowl of an "o" or a "в", the stems of an "и"): part of the text, no control.
bool part_of_text(const cv::CvRegion& g, std::span<const ocrtext::OcrLine> lines,
                  const printwin::BgraImage& crop, const cv::Box& origin, double u) {
  // At least 2 pixels: scale 0.75 gives 1 after cutting and is raised to 2, while 1.5 gives 3.
  const std::int64_t slack = std::max<std::int64_t>(kLineSlack, pixels(kLineSlack * u));
  const bool in_line = std::ranges::any_of(lines, [&](const ocrtext::OcrLine& l) {
    return g.x1 >= l.box.left - slack && g.y1 >= l.box.top - slack && g.x2 <= l.box.right + slack &&
           g.y2 <= l.box.bottom + slack;
  });
  if (!in_line) return false;
  const cv::Box box{g.x1 - origin.x1, g.y1 - origin.y1, g.x2 - origin.x1, g.y2 - origin.y1};
  return !cv::framed_or_filled(crop.pixels, crop.width, crop.height, box);
}

// The pixels of a rectangle as the pass sees them: from the window's own picture, or from the
// desktop frame with the blocked applications' windows painted out.
std::optional<printwin::BgraImage> crop_for_pass(const printwin::VisionPass& pass,
                                                 capture::SharedCapture& capture, const cv::Box& b,
                                                 const FrameMask& hide_blocked) {
  std::optional<printwin::BgraImage> crop =
      printwin::crop_window_picture(pass, capture, b.x1, b.y1, b.x2, b.y2);
  // The mask needs the crop's place on the desktop frame, which starts at 0, so negative corners
  // are cut. An empty hide_blocked is skipped.
  if (crop && hide_blocked && !printwin::picture_holds(pass.window_picture, b.x1, b.y1, b.x2, b.y2))
    hide_blocked(*crop, std::max<std::int64_t>(b.x1, 0), std::max<std::int64_t>(b.y1, 0));
  return crop;
}

// Appends the text lines and contour boxes of one region to the pass, so the caller must have
// removed the old ones there first.
void read_region(printwin::VisionPass& pass, capture::SharedCapture& capture, const cv::Box& region,
                 const PixelPassTools& tools, const FrameMask& hide_blocked, bool contours,
                 bool with_detector) {
  std::optional<printwin::BgraImage> crop = crop_for_pass(pass, capture, region, hide_blocked);
  if (!crop) return;
  const std::size_t first_line = pass.ocr_lines.size();
  if (tools.ocr) {
    auto lines = tools.ocr(*crop, region.x1, region.y1);
    if (lines) {
      pass.ocr_lines.insert(pass.ocr_lines.end(), std::make_move_iterator(lines->begin()),
                            std::make_move_iterator(lines->end()));
    } else {
      // The old lines are already gone, so the region is noted for the next scan. One region that
      // gave up marks the whole pass.
      pass.unread_regions.push_back(region);
      pass.ocr_gave_up = pass.ocr_gave_up || ocr::ocr_gave_up(lines.error());
    }
  }
  if (!contours) return;
  std::optional<std::vector<cv::CvRegion>> found =
      cv::find_regions(crop->pixels, crop->width, crop->height, region.x1, region.y1, pass.scale);
  if (!found) return;
  // Only this region's lines are looked at. The view is made after the insertion, which may move
  // the vector's storage.
  const std::span<const ocrtext::OcrLine> lines =
      std::span<const ocrtext::OcrLine>(pass.ocr_lines).subspan(first_line);
  for (const cv::CvRegion& g : *found) {
    // With a detector, contours add just checks and field-shaped regions; other shapes are left to
    // the detector.
    if (with_detector && g.kind != cv::kRegionCheck && !field_like(g, pass.scale)) continue;
    if (part_of_text(g, lines, *crop, region, pass.scale)) continue;
    pass.cv_boxes.push_back(printwin::VisionBox{g.x1, g.y1, g.x2, g.y2, 0.0, kind_of(g),
                                                static_cast<std::uint8_t>(g.checked ? 1 : 0)});
  }
}

// The regions to read in this pass; none when nothing in R changed.
std::optional<std::vector<cv::Box>> regions_to_read(printwin::VisionPass& pass,
                                                    capture::SharedCapture& capture,
                                                    const printwin::PassKey& key, const cv::Box& r,
                                                    const std::optional<capture::TileMask>& mask) {
  // Regions whose text was not read last time are read again whether they changed or not.
  std::vector<cv::Box> unread = std::exchange(pass.unread_regions, {});
  // Stored results belong to one frame size and rectangle, so a new key drops them all and has the
  // whole rectangle read, which covers the unread regions too. The key is kept even for an empty
  // rectangle; later scans with it find nothing to read.
  if (!pass.pass_key || *pass.pass_key != key) {
    pass.pass_key = key;
    pass.ocr_lines.clear();
    pass.cv_boxes.clear();
    pass.element_boxes.clear();
    if (empty(r)) return std::nullopt;
    return std::vector<cv::Box>{r};
  }
  std::vector<cv::Box> regions;
  if (mask && std::any_of(mask->mask.begin(), mask->mask.end(), [](std::uint8_t t) { return t != 0; })) {
    for (const capture::PixelRect& c : capture::changed_regions(capture, mask->mask, mask->rows, mask->cols))
      unread.push_back(cv::Box{c.left, c.top, c.right, c.bottom});
  }
  // A change outside the rectangle clips to nothing and drops out, so it starts no reading here.
  for (const cv::Box& b : unread) {
    cv::Box clipped = clamp_to(b, r);
    if (!empty(clipped)) regions.push_back(clipped);
  }
  if (regions.empty()) return std::nullopt;
  return regions;
}

// Replaces the detector boxes of the whole rectangle, then refines them. Without a picture the
// earlier boxes stay.
void run_detector(printwin::VisionPass& pass, capture::SharedCapture& capture, detector::Detector& detector,
                  const cv::Box& r, const PixelPassTools& tools, const FrameMask& hide_blocked) {
  std::optional<printwin::BgraImage> picture = crop_for_pass(pass, capture, r, hide_blocked);
  if (!picture) return;
  // The width divided by the scale, held between 1280 and 2560: 3000 pixels at scale 1.5 give
  // 2000, and 900 at scale 1 give 1280. std::clamp lets not-a-number through, so that is caught
  // before the cast.
  const double side = std::clamp(static_cast<double>(r.x2 - r.x1) / pass.scale, kLeastTarget, kMostTarget);
  const std::uint64_t target =
      std::isnan(side) ? static_cast<std::uint64_t>(kLeastTarget) : static_cast<std::uint64_t>(side);
  pass.element_boxes.clear();
  for (const detector::Detection& d : detector::detect_elements(detector, picture->pixels, picture->width,
                                                                picture->height, r.x1, r.y1, target, false))
    pass.element_boxes.push_back(
        printwin::VisionBox{d.x1, d.y1, d.x2, d.y2, d.score, compose::kKindDetector, 0});
  // Panels are chosen from the boxes just stored, and the steps below work on the merged list, so
  // this call belongs between them.
  detect_in_panels(pass, detector, r, *picture);
  std::vector<printwin::VisionBox> restored = restore_box_pictures(pass, r, *picture);
  remember_box_pictures(pass, r, *picture, restored);
  if (!pass.whole_screen) read_small_box_texts(pass, r, *picture, tools.read_small_box);
}

// Reads one small box with the shared OCR engines, waiting for them up to the deadline; if they
// are still held then, the result is an error.
SmallBoxResult read_with_store(std::span<const std::uint8_t> bgra, std::uint32_t width,
                               std::uint32_t height) {
  ocr::OcrStore& store = ocr::ocr_engine_store();
  const ocr::OcrEngines& engines = store.engines();
  std::optional<ocr::OcrLock> lock = store.take(os::clock().now() + ocr::kRecognitionTimeout);
  if (!lock) return tl::unexpected(std::string("OCR: an earlier recognition still holds the engines"));
  // A missing engine is no error: the result is an empty reading, which a caller can tell from a
  // failure.
  if (!engines.primary) return std::optional<SmallBoxReading>();
  auto readings = ocr::recognize_pixels(*lock, engines.primary, engines.english, bgra, width, height);
  if (!readings) return tl::unexpected(readings.error());
  SmallBoxReading out{ocr_result_text(readings->primary), {}};
  if (readings->english) out.english = ocr_result_text(*readings->english);
  return std::optional(out);
}

}  // namespace

// Built on first use and never deleted, so the reference stays valid even while the process shuts
// down.
const PixelPassTools& default_pixel_tools() {
  static const PixelPassTools& tools = *new PixelPassTools{
      [](const printwin::BgraImage& crop, std::int64_t x, std::int64_t y) {
        return ocr::read_ocr_image(crop.pixels, static_cast<std::uint32_t>(crop.width),
                                   static_cast<std::uint32_t>(crop.height), x, y);
      },
      read_with_store,
      []() -> detector::Detector* { return detector_enabled() ? detector::load_detector() : nullptr; }};
  return tools;
}

void compose_elements(printwin::VisionPass& pass, std::vector<compose::VisionElement>& out) {
  compose::ComposeInput input;
  for (std::size_t i = 0; i < pass.ocr_lines.size(); ++i) {
    const ocrtext::OcrLine& line = pass.ocr_lines[i];
    // A line without words goes in as one word with the line's own text and box, so its text is
    // not lost. The index i shows which words share a line.
    if (line.words.empty()) {
      input.words.push_back(compose::ComposeWord{line.text, i, line.box.left, line.box.top, line.box.right,
                                                 line.box.bottom, false});
    }
    for (const ocrtext::OcrWord& w : line.words)
      input.words.push_back(
          compose::ComposeWord{w.text, i, w.box.left, w.box.top, w.box.right, w.box.bottom, false});
  }
  // Copied, not moved, because the pass needs these lists for the next scan.
  input.contour_boxes = pass.cv_boxes;
  input.element_boxes = pass.element_boxes;
  input.scale = pass.scale;
  input.whole_screen = pass.whole_screen;
  out = compose::compose_found(std::move(input), pass.composed_elements, pass.gone_elements);
}

void scan_window_pixels(printwin::VisionPass& pass, capture::SharedCapture& capture,
                        std::optional<os::WindowHandle> window, cv::Box rect, const PixelPassTools& tools,
                        std::vector<compose::VisionElement>& out, const FrameMask& hide_blocked) {
  const auto [fw, fh] = capture::frame_size(capture);
  const std::int64_t w = static_cast<std::int64_t>(fw), h = static_cast<std::int64_t>(fh);
  // A window wholly outside the frame leaves an empty or reversed rectangle, for which
  // regions_to_read gives nothing to read.
  const cv::Box r{std::max<std::int64_t>(rect.x1, 0), std::max<std::int64_t>(rect.y1, 0),
                  std::min(rect.x2, w), std::min(rect.y2, h)};
  std::optional<capture::TileMask> mask =
      capture::take_changed_tiles(capture, std::string(pass.source_tag), pass.whole_screen);
  printwin::print_window_picture(pass, window);
  // read_region only ever sets this flag, so it is reset here to speak for this scan alone.
  pass.ocr_gave_up = false;

  const printwin::PassKey key{w, h, r.x1, r.y1, r.x2, r.y2};
  if (std::optional<std::vector<cv::Box>> changed = regions_to_read(pass, capture, key, r, mask)) {
    const std::vector<cv::Box> regions = grow_regions(pass, *changed, r);
    // Reading only appends, so old results left in place would appear twice. The regions were
    // stretched over the lines they touch before this, so that a removed line falls inside what is
    // read again.
    std::erase_if(pass.ocr_lines,
                  [&](const ocrtext::OcrLine& l) { return overlaps_any(box_of(l.box), regions); });
    std::erase_if(pass.cv_boxes,
                  [&](const printwin::VisionBox& b) { return overlaps_any(box_of(b), regions); });
    detector::Detector* detector = tools.detector ? tools.detector() : nullptr;
    // With a detector, a window does without contours, while the whole screen uses both.
    const bool contours = !detector || pass.whole_screen;
    for (const cv::Box& region : regions)
      read_region(pass, capture, region, tools, hide_blocked, contours, detector != nullptr);
    if (detector) {
      run_detector(pass, capture, *detector, r, tools, hide_blocked);
    } else {
      // Boxes from an earlier scan that had a detector would otherwise stay in the composed list.
      pass.element_boxes.clear();
    }
  }
  // Runs without changes too, so that out is filled from the stored results.
  compose_elements(pass, out);
}

}  // namespace talvoro::vision
