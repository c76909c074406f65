#pragma once
// OCR lines in screen coordinates: the recognizer's words and lines converted and placed, the
// two engines' readings merged (the primary engine where the text is Cyrillic, the English one
// where it is Latin), and the reading order in which the map lists lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/ocr.h"

namespace talvoro::ocrtext {

using os::RawOcrLine;
using os::RawOcrWord;

// Left, top, right, bottom in screen pixels; right and bottom are the far edges.
struct OcrBox {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const OcrBox&) const = default;
};

struct OcrWord {
  std::string text;
  OcrBox box;
  float confidence = -1;  // the recognizer's, 0 to 100; below 0 unknown
  bool operator==(const OcrWord&) const = default;
};

// Text trimmed and never empty; words never empty.
struct OcrLine {
  std::string text;
  std::vector<OcrWord> words;
  OcrBox box;
  bool operator==(const OcrLine&) const = default;
};

// Strict overlap: rectangles that only touch do not overlap.
bool boxes_overlap(const OcrBox& a, const OcrBox& b);

// Boxes divided by the scale and moved by the origin; lines without words or without text after
// trimming are left out.
std::vector<OcrLine> to_ocr_lines(const std::vector<RawOcrLine>& raw, double scale, std::int64_t origin_x,
                                  std::int64_t origin_y);

// The share of Cyrillic (U+0400 to U+04FF) among the letters; 1.0 for a text without letters.
double cyrillic_share(std::string_view text);

// One line per primary line, in order, then the English lines that have letters, none of them
// Cyrillic, and overlap nothing taken before; a line that lies inside one taken before is a piece
// of it the primary engine split off, and is left out. A word the engines read as look-alikes in
// two scripts takes the script of the words around it (settle_lookalikes), `context` being the
// window's other lines as last read when the picture is a part of it.
std::vector<OcrLine> merge_engine_lines(const std::vector<OcrLine>& primary,
                                        const std::vector<OcrLine>& english,
                                        const std::vector<OcrLine>& context = {});

// Indices in reading order: 12-pixel bands of the top edge, then the left edge; a stable sort.
std::vector<std::size_t> reading_order(const std::vector<OcrBox>& boxes);

}  // namespace talvoro::ocrtext
