#pragma once
// The built-in glyph table (generated at build time by glyph_table.py): records of one ASCII
// character, its bitmap width and height (16-bit little-endian) and the 1-bit bitmap, rows
// packed, first pixel in the most significant bit.

#include <cstddef>
#include <cstdint>

namespace talvoro::glyphs {

extern const std::uint8_t kGlyphTable[];
extern const std::size_t kGlyphTableSize;

}  // namespace talvoro::glyphs
