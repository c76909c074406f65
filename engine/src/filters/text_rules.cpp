/*
 * Wraps the base Unicode helpers as the filters' white-space and case rules, and widens rectangle
 * edges to 64 bits before any arithmetic on them.
 */
#include "filters/text_rules.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::filters {

namespace {

std::int64_t floor_half(std::int64_t sum) {
  // Integer division rounds toward zero, so a negative sum is negated, rounded up and negated
  // back: -3 gives -((3 + 1) / 2) = -2, not -1.
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

}  // namespace

bool is_white_space(char32_t cp) {
  return talvoro::is_white_space(cp);
}

std::string trim_white(std::string_view text) {
  return std::string(trim(text));
}

std::string collapse_white(std::string_view text) {
  return collapse_white_space(text);
}

std::string lower_text(std::string_view text) {
  return to_lower(text);
}

std::string normalize_text(std::string_view text) {
  return lower_text(collapse_white(text));
}

std::string cut_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Moves by whole characters, so a multi-byte one is not split; a shorter text comes back whole.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

Point centre(const uia::Rect& r) {
  return {floor_half(std::int64_t(r.left) + r.right), floor_half(std::int64_t(r.top) + r.bottom)};
}

bool within_grown(const uia::Rect& r, Point p) {
  return std::int64_t(r.left) - 2 <= p.x && p.x <= std::int64_t(r.right) + 2 &&
         std::int64_t(r.top) - 2 <= p.y && p.y <= std::int64_t(r.bottom) + 2;
}

}  // namespace talvoro::filters
