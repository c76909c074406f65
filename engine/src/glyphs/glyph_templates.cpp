/*
 * Brings ink masks into one comparable form, so that glyphs found in a picture can be matched with
 * those of the built-in table by a dot product. The table's bitmaps are unpacked and sent through
 * the same normalize_glyph as the picture's masks, so a change to that function affects both sides
 * alike.
 */
#include "glyphs/glyph_templates.h"

#include <cmath>

#include "cv/resample.h"
#include "glyphs/glyph_table.h"

namespace talvoro::glyphs {

namespace {
constexpr std::size_t kRecordHead = 5;  // character, width and height
}

std::optional<GlyphFeatures> normalize_glyph(std::span<const std::uint8_t> mask, std::size_t width,
                                             std::size_t height) {
  std::size_t top = height, bottom = 0, left = width, right = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      if (mask[y * width + x] != 1) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  if (top == height) return std::nullopt;
  const std::size_t bh = bottom - top + 1;
  const std::size_t bw = right - left + 1;
  const std::size_t side = std::max(bh, bw);
  std::vector<float> square(side * side, 0.0f);
  // A box 5 wide and 10 high gets a 10 x 10 square with two empty columns on the left and three on
  // the right, so scaling keeps its proportions.
  const std::size_t oy = (side - bh) / 2;
  const std::size_t ox = (side - bw) / 2;
  for (std::size_t r = 0; r < bh; ++r) {
    for (std::size_t k = 0; k < bw; ++k) {
      if (mask[(top + r) * width + left + k] != 0) square[(oy + r) * side + ox + k] = 1.0f;
    }
  }
  const std::vector<float> raster = cv::resize_float_image(square, side, side, 1, kGlyphSide, kGlyphSide);
  GlyphFeatures f;
  double sum = 0;
  for (float v : raster) sum += v;
  const auto mean = static_cast<float>(sum / static_cast<double>(kGlyphValues));
  double squares = 0;
  for (std::size_t i = 0; i < kGlyphValues; ++i) {
    f.values[i] = raster[i] - mean;
    squares += static_cast<double>(f.values[i]) * static_cast<double>(f.values[i]);
  }
  // A flat raster has no length to divide by and stays all zero.
  if (squares > 0) {
    const double length = std::sqrt(squares);
    for (float& v : f.values) v = static_cast<float>(static_cast<double>(v) / length);
  }
  f.aspect = static_cast<double>(bw) / static_cast<double>(bh);
  return f;
}

std::vector<GlyphTemplate> load_glyph_templates(std::span<const std::uint8_t> table) {
  std::vector<GlyphTemplate> templates;
  std::size_t at = 0;
  std::vector<std::uint8_t> mask;
  while (at + kRecordHead <= table.size()) {
    const char ch = static_cast<char>(table[at]);
    const std::size_t w = table[at + 1] | (std::size_t{table[at + 2]} << 8);
    const std::size_t h = table[at + 3] | (std::size_t{table[at + 4]} << 8);
    // Rounds up to whole bytes: 5 x 7 pixels take 35 bits, so 5 bytes.
    const std::size_t bytes = (w * h + 7) / 8;
    if (at + kRecordHead + bytes > table.size()) break;
    const std::uint8_t* bits = &table[at + kRecordHead];
    mask.assign(w * h, 0);
    // Rows follow each other with no padding: in a bitmap 10 wide, the second pixel of the second
    // row is i = 11, read from byte 1 with a shift of 4.
    for (std::size_t i = 0; i < w * h; ++i) mask[i] = (bits[i >> 3] >> (7 - (i & 7))) & 1;
    if (std::optional<GlyphFeatures> f = normalize_glyph(mask, w, h)) {
      templates.push_back(GlyphTemplate{ch, *f});
    }
    at += kRecordHead + bytes;
  }
  return templates;
}

const std::vector<GlyphTemplate>& glyph_templates() {
  // The vector is never freed, so references to it stay valid while other statics are destroyed at
  // exit.
  static const std::vector<GlyphTemplate>& table =
      *new std::vector<GlyphTemplate>(load_glyph_templates(std::span(kGlyphTable, kGlyphTableSize)));
  return table;
}

}  // namespace talvoro::glyphs
