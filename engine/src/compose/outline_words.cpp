#include "compose/outline_words.h"

#include <algorithm>

#include "base/utf.h"
#include "compose/role_rules.h"

namespace talvoro::compose {

namespace {

// Brackets, bars, slashes and the strokes, corners and squares of box drawing.
bool frame_glyph(char32_t c) {
  switch (c) {
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'<':
    case U'>':
    case U'|':
    case U'/':
    case U'\\':
    case U'_':
    case U'\u00A6':
    case U'\u2016':
    case U'\u01C0':
    case U'\u00AB':
    case U'\u00BB':
    case U'\u2039':
    case U'\u203A':
    case U'\u3008':
    case U'\u3009':
    case U'\u3010':
    case U'\u3011':
    case U'\u300C':
    case U'\u300D':
    case U'\u3014':
    case U'\u3015':
      return true;
    default:
      // Box drawing, block elements and geometric shapes.
      return c >= 0x2500 && c <= 0x25FF;
  }
}

// Letters an outline's corners and sides are read as, and the signs a tick inside it is read as.
bool stroke_letter(char32_t c) {
  switch (c) {
    case U'\u0413':
    case U'\u0433':
    case U'\u041F':
    case U'\u043F':  // Г г П п
    case U'\u041E':
    case U'\u043E':  // О о
    case U'L':
    case U'l':
    case U'I':
    case U'O':
    case U'o':
    case U'=':
    case U'-':
    case U'+':
    case U'x':
    case U'X':
    case U'v':
    case U'V':
    case U'*':
    case U'~':
    case U'\u2022':
    case U'\u00B7':
    case U'\u2713':
    case U'\u2714':
    case U'\u2717':
    case U'\u2718':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_outline_text(std::string_view text) {
  bool frame = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (frame_glyph(c)) {
      frame = true;
    } else if (!stroke_letter(c)) {
      return false;
    }
  }
  return frame;
}

void drop_outline_words(std::vector<ComposeWord>& words, const std::vector<CandidateBox>& boxes) {
  std::erase_if(words, [&](const ComposeWord& w) {
    if (is_outline_text(w.text)) return true;
    return std::ranges::any_of(
        boxes, [&](const CandidateBox& b) { return b.kind == kKindCheck && inside_with_slack(w, b); });
  });
}

}  // namespace talvoro::compose
