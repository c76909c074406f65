#pragma once
// The working record of pixel vision, kept in the screen map's engine state from one scan to the
// next: what the last pass found (lines, boxes, elements), the caches that let a later pass skip
// pixels that did not change, and the last picture of the window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/shared_capture.h"
#include "compose/gone_store.h"
#include "compose/orders.h"
#include "compose/vision_element.h"
#include "cv/boxes.h"
#include "detector/detection.h"
#include "ocrtext/ocr_lines.h"
#include "printwin/window_picture.h"

namespace talvoro::printwin {

// One box found from pixels: kind 0 a contour "box", 1 an "icon", 2 a "check", 3 a detector box.
using VisionBox = compose::CandidateBox;

// The frame size and the clamped rectangle of a pass; another key empties the caches of lines and
// boxes.
struct PassKey {
  std::int64_t frame_width = 0, frame_height = 0;
  std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const PassKey&) const = default;
};

// A remembered square from the middle of an element box, to find the box again when the detector
// misses it.
struct BoxPicture {
  std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::optional<std::vector<std::uint8_t>> picture;  // blue, green, red; side x side
  std::size_t side = 0;
};

// A panel's thumbnail (one pixel in 36) and what the detector found in it.
struct PanelCacheEntry {
  std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the clipped panel divided by 8
  std::uint64_t thumb_width = 0, thumb_height = 0;
  std::vector<float> thumbnail;
  std::vector<detector::Detection> detections;
};

inline constexpr std::string_view kWholeScreenTag = "vision";
inline constexpr std::string_view kForegroundTag = "vision-fg";

struct VisionPass {
  std::optional<PassKey> pass_key;
  std::vector<ocrtext::OcrLine> ocr_lines;  // screen coordinates; changed regions are read again
  // Regions whose OCR failed or was given up in the last pass: read again by the next one.
  std::vector<cv::Box> unread_regions;
  bool ocr_gave_up = false;  // a recognition of the last pass was given up
  std::vector<VisionBox> cv_boxes;
  std::vector<VisionBox> element_boxes;
  std::vector<VisionBox> panel_boxes;
  std::vector<BoxPicture> box_pictures;
  std::vector<PanelCacheEntry> panel_cache;
  std::vector<compose::VisionElement> composed_elements;
  std::optional<WindowPicture> window_picture;
  std::string_view source_tag = kForegroundTag;  // also the name of its change subscriber
  std::unordered_map<std::uint64_t, std::string> small_text_cache;
  compose::GoneElements gone_elements;
  double scale = 1.0;  // system DPI / 96
  bool whole_screen = false;
  bool picture_from_window = false;
};

// Registers the pass's change subscriber, so that its first read reports the whole screen.
VisionPass new_vision_pass(capture::SharedCapture& capture, bool whole_screen);
// The DPI scale: system DPI / 96, 1.0 when the system gives 0.
double system_scale();

// The window's picture, replacing the last one; none for a whole-screen pass.
void print_window_picture(VisionPass& pass, std::optional<os::WindowHandle> window);

// The rectangle from the pass's window picture when it lies wholly inside it, else from the
// latest desktop frame.
std::optional<BgraImage> crop_window_picture(const VisionPass& pass, capture::SharedCapture& capture,
                                             std::int64_t x1, std::int64_t y1, std::int64_t x2,
                                             std::int64_t y2);

}  // namespace talvoro::printwin
