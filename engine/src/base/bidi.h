#pragma once
// Right-to-left text in the order it is drawn: the Unicode bidirectional algorithm for one line of
// one paragraph, without explicit embeddings, overrides and isolates (their marks take no part and
// draw nothing). Bracket pairs, numbers and neutrals are resolved as the algorithm says; the
// classes come from the Unicode data files at build time (bidi_table.py).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// The order of the Bidi_Class values in bidi_table.py.
enum class BidiClass : std::uint8_t {
  L,
  R,
  AL,
  EN,
  ES,
  ET,
  AN,
  CS,
  NSM,
  BN,
  B,
  S,
  WS,
  ON,
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI
};

BidiClass bidi_class(char32_t cp);
// The character whose glyph mirrors this one ("(" for ")"); the character itself when none does.
char32_t bidi_mirror(char32_t cp);

enum class BaseDirection { Auto, LeftToRight, RightToLeft };

struct BidiLine {
  std::uint8_t paragraph_level = 0;
  // One per character: its resolved level; for a character that takes no part (a control, a
  // joiner, an embedding mark), the level of the one before it.
  std::vector<std::uint8_t> levels;
  // Every position, left to right as drawn.
  std::vector<std::size_t> visual;
};

// Auto takes the direction of the first strong character (left to right when there is none).
BidiLine bidi_line(std::span<const char32_t> text, BaseDirection base = BaseDirection::Auto);

// True when the text holds a right-to-left character or an Arabic digit: only then can the
// order drawn differ from the order stored.
bool has_right_to_left(std::u32string_view text);

// The characters of one line in the order they are drawn, left to right, with mirrored brackets
// where they run right to left. Text without right-to-left characters comes back unchanged.
std::u32string visual_line(std::u32string_view text);
std::string visual_line_utf8(std::string_view utf8);

}  // namespace talvoro
