#pragma once
// The window of a program without an element tree, as the pixel tests paint it.

#include <string>
#include <vector>

#include "cv/boxes.h"
#include "ocrtext/ocr_lines.h"

#include "os/sim/desktop.h"

namespace talvoro::vision {

// In window pixels: a toolbar of four icon buttons (framed squares with a coloured shape) and a
// framed text field.
inline std::vector<os::sim::SimPaint> toolbar_window_paints() {
  std::vector<os::sim::SimPaint> p;
  const std::uint32_t colours[4] = {0x2060C0, 0xC04020, 0x208040, 0xC0A020};
  for (int i = 0; i < 4; ++i) {
    const std::int32_t x = 12 + 40 * i;
    p.push_back({{x, 10, x + 28, 38}, 0x404040});
    p.push_back({{x + 2, 12, x + 26, 36}, 0xE8E8E8});
    // The same square in the middle, at the top left and at the top right.
    const os::Rect shapes[4] = {
        {x + 8, 18, x + 20, 30}, {x + 8, 18, x + 20, 30}, {x + 5, 15, x + 17, 27}, {x + 11, 15, x + 23, 27}};
    p.push_back({shapes[i], colours[i]});
  }
  p.push_back({{120, 70, 520, 96}, 0x606060});
  p.push_back({{121, 71, 519, 95}, 0xFFFFFF});
  return p;
}

// A text the scripted OCR reads wherever a read area takes in its whole box (screen pixels).
struct ShownText {
  std::string text;
  ocrtext::OcrBox box;
};

inline std::vector<ocrtext::OcrLine> shown_lines(const std::vector<ShownText>& shown, const cv::Box& area) {
  std::vector<ocrtext::OcrLine> lines;
  for (const ShownText& t : shown) {
    if (t.box.left >= area.x1 && t.box.top >= area.y1 && t.box.right <= area.x2 && t.box.bottom <= area.y2)
      lines.push_back(ocrtext::OcrLine{t.text, {ocrtext::OcrWord{t.text, t.box}}, t.box});
  }
  return lines;
}

}  // namespace talvoro::vision
