#pragma once
// The pixel pass: the elements of one window (or of the whole screen) found from its pixels. Only
// what changed since the previous pass is read again: OCR and contour analysis of the changed
// regions, the detector over the whole picture and over a mosaic of its panels, the remembered
// box pictures and the text of small boxes; composition then makes elements with steady keys.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "capture/shared_capture.h"
#include "compose/vision_element.h"
#include "cv/boxes.h"
#include "detector/detector.h"
#include "os/windows.h"
#include "printwin/vision_pass.h"
#include "vision/small_box_texts.h"

namespace talvoro::vision {

// What the pass reads with; the tests give scripted ones.
struct PixelPassTools {
  // The OCR lines of a picture whose top-left pixel lies at (x, y) on screen, or why there are
  // none (read_ocr_image's texts): the picture is then still to be read.
  std::function<tl::expected<std::vector<ocrtext::OcrLine>, std::string>(const printwin::BgraImage&,
                                                                         std::int64_t, std::int64_t)>
      ocr;
  SmallBoxReader read_small_box;
  // The detector, or null (switched off, no model, no runtime).
  std::function<detector::Detector*()> detector;
};

// Paints the windows of blocked applications black, and the program's own overlays out, in a copy
// of the desktop frame whose top-left pixel lies at (x, y) on screen.
using FrameMask = std::function<void(printwin::BgraImage&, std::int64_t, std::int64_t)>;

// The process's tools: the OCR engine store and the process-wide detector while the `detector`
// setting allows it.
const PixelPassTools& default_pixel_tools();

// Fills `out` with the elements of `rect` (screen pixels) of the window (none: the whole screen).
// Every crop taken from the desktop frame rather than the window's own picture goes through
// `hide_blocked` first (none: nothing is hidden). The caller holds the engine lock and created
// the pass.
void scan_window_pixels(printwin::VisionPass& pass, capture::SharedCapture& capture,
                        std::optional<os::WindowHandle> window, cv::Box rect, const PixelPassTools& tools,
                        std::vector<compose::VisionElement>& out, const FrameMask& hide_blocked = {});

// The pass's lines and boxes made into elements (also when nothing new was read).
void compose_elements(printwin::VisionPass& pass, std::vector<compose::VisionElement>& out);

}  // namespace talvoro::vision
