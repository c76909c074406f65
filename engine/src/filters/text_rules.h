#pragma once
// The text rules the filters share: Unicode white space, lower-casing, folding and cutting by
// characters (Unicode scalar values).

#include <cstddef>
#include <string>
#include <string_view>

#include "filters/elements.h"

namespace talvoro::filters {

bool is_white_space(char32_t cp);
std::string trim_white(std::string_view text);
// White space runs folded into one blank, ends trimmed; case kept.
std::string collapse_white(std::string_view text);
std::string lower_text(std::string_view text);
// collapse_white, then lower-cased.
std::string normalize_text(std::string_view text);
// The first `count` characters of the text.
std::string cut_chars(std::string_view text, std::size_t count);

struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// Halved sums of the edges, rounded toward negative infinity.
Point centre(const uia::Rect& r);
// left - 2 <= x <= right + 2 and top - 2 <= y <= bottom + 2.
bool within_grown(const uia::Rect& r, Point p);

}  // namespace talvoro::filters
