#pragma once
// The matching form of glyphs: a 28 x 28 raster of the glyph's ink box, centred in a square,
// with mean 0 and length 1, and the ink box's aspect ratio. The template table holds that form
// of every glyph of the built-in table, built once per process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talvoro::glyphs {

inline constexpr std::size_t kGlyphSide = 28;
inline constexpr std::size_t kGlyphValues = kGlyphSide * kGlyphSide;

struct GlyphFeatures {
  std::array<float, kGlyphValues> values{};  // all 0 when the raster is flat
  double aspect = 0;                         // ink box width / height
};

struct GlyphTemplate {
  char character = 0;  // an ASCII capital letter or digit
  GlyphFeatures features;
};

// `mask` holds width x height cells, 1 for ink. None when no cell is 1.
std::optional<GlyphFeatures> normalize_glyph(std::span<const std::uint8_t> mask, std::size_t width,
                                             std::size_t height);

// The templates of a glyph table, walked record by record while a whole record head fits and
// stopping at a record whose bitmap would run past the end.
std::vector<GlyphTemplate> load_glyph_templates(std::span<const std::uint8_t> table);

// The templates of the built-in table, built on first use (other threads wait for the build) and
// only read afterwards.
const std::vector<GlyphTemplate>& glyph_templates();

}  // namespace talvoro::glyphs
