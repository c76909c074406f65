#include "overlay/overlay_paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/bidi.h"
#include "base/utf.h"
#include "gfx/coverage.h"
#include "gfx/fonts.h"

namespace talvoro::overlay {

namespace {

thread_local bool bold_switch = false;

// Glyphs are outlined anew for every draw; a tenth of a pixel is finer than the eye at text sizes.
constexpr float kGlyphTolerance = 0.1f;

const gfx::FontFace* current_face() {
  const auto& fonts = gfx::overlay_fonts();
  return (bold_switch ? fonts.bold : fonts.regular).get();
}

}  // namespace

CharGlyph char_glyph(const gfx::FontFace& own, char32_t c) {
  if (gfx::is_invisible_format_char(c) || gfx::is_control_char(c)) return {};
  const std::uint32_t g = own.glyph_index(c);
  if (g != 0 || c == U' ') return {&own, g, own.advance_units(g)};
  if (const auto& fallback = gfx::overlay_fonts().fallback)
    if (std::optional<std::size_t> i = fallback->index_for(c)) {
      const gfx::FontFace* face = fallback->face(*i);
      const std::uint32_t fg = face->glyph_index(c);
      return {face, fg, face->advance_units(fg)};
    }
  if (gfx::is_unicode_white_space(c)) return {&own, 0, gfx::blank_advance_units(own, c), false};
  return {&own, 0, own.advance_units(0)};
}

namespace {

float advance_px(const CharGlyph& cg, float size) {
  if (!cg.face) return 0;
  return static_cast<float>(cg.advance) * size / static_cast<float>(cg.face->units_per_em());
}

std::uint8_t round_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

std::optional<gfx::Path> rounded_rect_path(float l, float t, float r, float b, float rho) {
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b) || !std::isfinite(rho))
    return std::nullopt;
  constexpr float k = 0.5523f;
  gfx::Path p;
  p.move_to(l + rho, t);
  p.line_to(r - rho, t);
  p.cubic_to(r - rho + k * rho, t, r, t + rho - k * rho, r, t + rho);
  p.line_to(r, b - rho);
  p.cubic_to(r, b - rho + k * rho, r - rho + k * rho, b, r - rho, b);
  p.line_to(l + rho, b);
  p.cubic_to(l + rho - k * rho, b, l, b - rho + k * rho, l, b - rho);
  p.line_to(l, t + rho);
  p.cubic_to(l, t + rho - k * rho, l + rho - k * rho, t, l + rho, t);
  p.close();
  return p;
}

bool overlay_bold() {
  return bold_switch;
}
void set_overlay_bold(bool on) {
  bold_switch = on;
}

float overlay_text_width(std::string_view text, float size) {
  const gfx::FontFace* face = current_face();
  if (!face) return 0;
  float w = 0;
  for (std::size_t pos = 0; pos < text.size();)
    w += advance_px(char_glyph(*face, next_code_point(text, pos)), size);
  return w;
}

void draw_overlay_text(gfx::Pixmap& pm, float x, float y, std::string_view text, float size, Rgb colour,
                       std::uint8_t alpha) {
  const gfx::FontFace* face = current_face();
  if (!face || alpha == 0 || pm.width == 0 || pm.height == 0) return;
  float pen = x, baseline = y + face->ascender() * (size / face->units_per_em());
  float ka = alpha / 255.0f;
  // Right-to-left runs are drawn in the order they read; the width is the same in either order.
  const std::string shown = visual_line_utf8(text);
  for (std::size_t pos = 0; pos < shown.size();) {
    const CharGlyph cg = char_glyph(*face, next_code_point(shown, pos));
    if (!cg.face) continue;
    // A fallback glyph at its own face's scale, on the chosen face's baseline.
    gfx::Path path = cg.face->glyph_path(cg.glyph, size / cg.face->units_per_em(), pen, baseline);
    pen += advance_px(cg, size);
    if (!cg.outline || path.empty()) continue;
    auto lines = gfx::flatten(path, gfx::Transform::identity(), kGlyphTolerance);
    float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (const auto& l : lines)
      for (auto p : l.points) {
        minx = std::min(minx, p.x), miny = std::min(miny, p.y);
        maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
      }
    if (!(minx <= maxx) || !std::isfinite(minx + miny + maxx + maxy)) continue;
    // The glyph's pixel box, limited to the pixmap.
    float w = static_cast<float>(pm.width), h = static_cast<float>(pm.height);
    int x0 = static_cast<int>(std::clamp(std::floor(minx), 0.0f, w));
    int y0 = static_cast<int>(std::clamp(std::floor(miny), 0.0f, h));
    int x1 = static_cast<int>(std::clamp(std::ceil(maxx), 0.0f, w));
    int y1 = static_cast<int>(std::clamp(std::ceil(maxy), 0.0f, h));
    if (x1 <= x0 || y1 <= y0) continue;
    gfx::CoverageAccumulator acc(x0, y0, x1 - x0, y1 - y0);
    for (const auto& l : lines) acc.add_contour(l.points);
    acc.for_each([&](int px, int py, float c) {
      if (c <= 0) return;
      float k = c * ka, keep = 1 - k;
      std::uint8_t* d = pm.pixel(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
      d[0] = round_byte(d[0] * keep + k * colour.r);
      d[1] = round_byte(d[1] * keep + k * colour.g);
      d[2] = round_byte(d[2] * keep + k * colour.b);
      d[3] = round_byte(d[3] * keep + k * 255);
    });
  }
}

std::string ellipsize_overlay_text(std::string_view text, float size, float max_width) {
  if (overlay_text_width(text, size) <= max_width) return std::string(text);
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < text.size();) cps.push_back(next_code_point(text, pos));
  for (std::size_t n = cps.size(); n >= 1; --n) {
    std::string candidate;
    for (std::size_t i = 0; i < n; ++i) append_utf8(candidate, cps[i]);
    candidate += "\u2026";
    if (overlay_text_width(candidate, size) <= max_width) return candidate;
  }
  return "\u2026";
}

void draw_logo_mark(gfx::Pixmap& pm, float x, float y, float size) {
  float u = size / 64;
  auto at = gfx::Transform::translate(x, y);
  auto solid = [](int r, int g, int b) {
    return gfx::Paint::rgb8(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                            static_cast<std::uint8_t>(b));
  };
  if (auto bg = rounded_rect_path(0, 0, size, size, 14 * u)) gfx::fill_path(pm, *bg, solid(15, 27, 42), at);
  gfx::Path eye;
  eye.move_to(6 * u, 32 * u);
  eye.quad_to(32 * u, 4 * u, 58 * u, 32 * u);
  eye.quad_to(32 * u, 60 * u, 6 * u, 32 * u);
  eye.close();
  gfx::fill_path(pm, eye, solid(238, 242, 247), at);
  gfx::fill_path(pm, gfx::Path::circle(32 * u, 32 * u, std::max(10.5f * u, 0.1f)), solid(63, 184, 174), at);
  gfx::fill_path(pm, gfx::Path::circle(32 * u, 32 * u, std::max(4.6f * u, 0.1f)), solid(15, 27, 42), at);
  constexpr float kPointer[][2] = {{0, 0},         {0, 21},       {5.6f, 16.2f}, {9.4f, 24.6f},
                                   {13.2f, 22.9f}, {9.5f, 14.8f}, {16.4f, 14.8f}};
  std::vector<gfx::PointF> pts;
  for (const auto& p : kPointer) pts.push_back({(p[0] + 34.5f) * u, (p[1] + 31.5f) * u});
  gfx::Path pointer = gfx::Path::polygon(pts);
  gfx::stroke_path(pm, pointer, solid(15, 27, 42), {2.6f * u, gfx::LineCap::Round, gfx::LineJoin::Round, 4},
                   at);
  gfx::fill_path(pm, pointer, solid(242, 173, 58), at);
}

}  // namespace talvoro::overlay
