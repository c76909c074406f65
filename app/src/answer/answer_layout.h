#pragma once
// The answer's light Markdown laid out once into one picture of the panel's content width:
// headings, list items (nested up to level 3), paragraphs, fenced code on a band, inline marks
// reduced to their text, and the pictures below, each at most 340 design pixels high. The panel
// scrolls over the finished picture.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "answer/answer_message.h"
#include "os/windows.h"
#include "gfx/raster.h"

namespace talvoro::answer {

// The text broken into lines no wider than the width in the overlay face (bold or regular) at the
// size: words split at ASCII spaces only; a word wider than the width is cut into the longest
// pieces of two or more characters that fit, a single character standing alone when nothing
// fits. At least one line.
std::vector<std::string> measure_answer_text(std::string_view text, bool bold, float size, float max_width);

// Inline marks reduced to their text, rule after rule: **bold**, __bold__, `code`, then links and
// images ([label](target), ![alt](file)).
std::string strip_markdown(std::string_view text);

struct AnswerLayout {
  gfx::Pixmap picture;  // premultiplied, transparent where nothing is drawn
  // One per input picture; an empty rectangle for a picture the height cap left out.
  std::vector<os::Rect> picture_rects;
  std::vector<std::size_t> dropped;  // the pictures left out, in order
};

// The tallest content picture: 64 MiB of pixels at the width.
std::int64_t content_height_cap(std::int32_t width);

// Laid out and drawn at the content width (device pixels) and scale. A text taller than the cap
// is cut at a line boundary and ends with a line "…"; a picture that does not fit under the cap
// is left out.
AnswerLayout layout_answer_markdown(std::string_view text, std::span<const AnswerPicture> pictures,
                                    std::int32_t width, float scale);

// What layout_answer_markdown would leave out, found without drawing anything: the pictures, and
// whether the text is cut (with about how many of its characters come before the cut).
struct LayoutCuts {
  std::vector<std::size_t> pictures;
  bool text_cut = false;
  std::size_t text_chars_shown = 0;
};
LayoutCuts layout_cuts(std::string_view text, std::span<const AnswerPicture> pictures, std::int32_t width,
                       float scale);

}  // namespace talvoro::answer
