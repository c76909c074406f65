#include "compose/outline_words.h"

#include <algorithm>

#include "base/unicode.h"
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
    case U'\u00A9':
    case U'\u00AE':  // a tick in a frame read as a ringed sign: "©]"
    case U'\u2713':
    case U'\u2714':
    case U'\u2717':
    case U'\u2718':
      return true;
    default:
      return false;
  }
}

// A square about a check box's size (13 to 26 pixels a side at 96 DPI: Windows' smallest check box
// and the tallest that contour analysis finds): a word of one or two letters OCR reads on it, with
// brackets or strokes around them or a bracket alone, is the box's frame or its tick ("Ы", "С",
// "[J", "[7]").
// An icon region may be a short word's own glyphs ("to"), so it counts from 18 pixels on, taller
// than the letters of body text.
bool check_box_sized(const CandidateBox& b, double u) {
  constexpr double kSmallest = 13, kSmallestIcon = 18, kLargest = 26, kMinAspect = 0.75, kMaxAspect = 1.33;
  const double w = static_cast<double>(b.x2 - b.x1), h = static_cast<double>(b.y2 - b.y1);
  const double smallest = (b.kind == kKindIcon ? kSmallestIcon : kSmallest) * u;
  if (h <= 0 || std::min(w, h) < smallest || std::max(w, h) > kLargest * u) return false;
  return w / h >= kMinAspect && w / h <= kMaxAspect;
}

// At most two letters in at most four characters, with a letter or a bracket: "Ы", "[J", "[7]",
// "[f=]".
bool reads_as_box(std::string_view text) {
  std::size_t count = 0, letters = 0;
  bool frame = false;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    const char32_t c = next_code_point(text, pos);
    letters += is_letter(c) ? 1 : 0;
    frame = frame || frame_glyph(c);
  }
  return count <= 4 && letters <= 2 && (letters > 0 || frame);
}

bool centred_on(const ComposeWord& w, const CandidateBox& b) {
  constexpr std::int64_t kSlack = 2;
  const std::int64_t cx = floor_half(w.x1 + w.x2), cy = floor_half(w.y1 + w.y2);
  return cx >= b.x1 - kSlack && cy >= b.y1 - kSlack && cx <= b.x2 + kSlack && cy <= b.y2 + kSlack;
}

// Whether the word covers two or more boxes that lie apart (most of each box under it): OCR reads a
// row of framed icons as one "word" ("o000"), which no word is.
bool spans_separate_frames(const ComposeWord& w, const std::vector<CandidateBox>& boxes) {
  std::vector<const CandidateBox*> under;
  for (const CandidateBox& b : boxes) {
    const std::int64_t ox = std::min(w.x2, b.x2) - std::max(w.x1, b.x1);
    const std::int64_t oy = std::min(w.y2, b.y2) - std::max(w.y1, b.y1);
    const std::int64_t area = (b.x2 - b.x1) * (b.y2 - b.y1);
    if (ox <= 0 || oy <= 0 || area <= 0 || 2 * ox * oy < area) continue;
    const bool apart = std::ranges::none_of(under, [&](const CandidateBox* u) {
      return b.x1 < u->x2 && u->x1 < b.x2 && b.y1 < u->y2 && u->y1 < b.y2;
    });
    if (apart) under.push_back(&b);
    if (under.size() >= 2) return true;
  }
  return false;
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

void drop_outline_words(std::vector<ComposeWord>& words, const std::vector<CandidateBox>& boxes,
                        double scale) {
  std::erase_if(words, [&](const ComposeWord& w) {
    if (is_outline_text(w.text) || spans_separate_frames(w, boxes)) return true;
    const bool short_word = reads_as_box(w.text);
    return std::ranges::any_of(boxes, [&](const CandidateBox& b) {
      if (b.kind == kKindCheck && inside_with_slack(w, b)) return true;
      return short_word && check_box_sized(b, scale) && centred_on(w, b);
    });
  });
}

}  // namespace talvoro::compose
