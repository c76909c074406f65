/*
 * Draws named icons into a Painter, as a glyph of the icon font or, when the font or the name's
 * code point is absent, as lines and shapes on a 100-unit grid. draw_icon and draw_ring both
 * report the icon through note_icon, then share draw_icon_glyph, which chooses between the two. x
 * and y are the top-left corner of a square box of side size. icon_bitmap stands apart: it uses no
 * font, paints the program mark with its own Painter at four times the size and averages that
 * down.
 */
#include "gfx/icons.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/utf.h"

namespace talvoro::gfx {

namespace {

constexpr std::pair<std::string_view, char32_t> kCodePoints[] = {
    {"eye", 0xE890},     {"key", 0xE8D7},      {"home", 0xE80F},     {"link", 0xE71B},    {"play", 0xE768},
    {"copy", 0xE8C8},    {"open", 0xE8A7},     {"info", 0xE946},     {"stop", 0xE71A},    {"pause", 0xE769},
    {"image", 0xE91B},   {"power", 0xE7E8},    {"check", 0xE73E},    {"touch", 0xE815},   {"gauge", 0xEC4A},
    {"search", 0xE721},  {"history", 0xE81C},  {"monitor", 0xE7F4},  {"warning", 0xE7BA}, {"pointer", 0xE8B0},
    {"chevron", 0xE76C}, {"settings", 0xE713}, {"keyboard", 0xE765},
};

// Colour in the painter's byte order from (red, green, blue).
constexpr Color rgb3(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | (g << 8) | (b << 16);
}

}  // namespace

std::optional<char32_t> icon_code_point(std::string_view name) {
  for (const auto& [n, cp] : kCodePoints)
    if (n == name) return cp;
  return std::nullopt;
}

std::vector<PointF> map_points(std::initializer_list<float> units, float x, float y, float t) {
  std::vector<PointF> out;
  // Values are taken in pairs, x then y, and a last value without a partner is dropped. With x =
  // 10, y = 20 and t = 0.16 the pair (50, 25) becomes (18, 24).
  for (auto it = units.begin(); it != units.end() && std::next(it) != units.end(); it += 2)
    out.push_back({x + *it * t, y + *std::next(it) * t});
  return out;
}

namespace {

void draw_icon_glyph(Painter& p, std::string_view name, float x, float y, float size, Color c) {
  auto cp = icon_code_point(name);
  if (!cp || !font_set().face(FontKind::Icons)) return paint_vector_icon(p, name, x, y, size, c);
  // The advance is that of the face which really draws the character, possibly a fallback face, or
  // the glyph would sit off centre. The height used for centring is the icon face's ascent +
  // descent.
  float width = char_advance(face_for_char(FontKind::Icons, *cp), *cp, size);
  auto [ascent, descent] = font_metrics(FontKind::Icons, size);
  std::string text;
  append_utf8(text, *cp);
  p.draw_text(x + (size - width) / 2, y + size / 2 - (ascent + descent) / 2, FontKind::Icons, size, text, c);
}

}  // namespace

void draw_icon(Painter& p, std::string_view name, float x, float y, float size, Color c) {
  // Noted here and not in draw_icon_glyph, because draw_ring notes its own larger box and would
  // otherwise report the icon twice.
  p.note_icon(name, x, y, size, c);
  draw_icon_glyph(p, name, x, y, size, c);
}

void paint_vector_icon(Painter& p, std::string_view name, float x, float y, float size, Color c) {
  // t turns grid units into painter units. Lines are 8.5% of the size but at least 1.2 wide: size
  // 20 gives 1.7, while size 12 would give 1.02 and gets 1.2.
  float t = size / 100, w = std::max(0.085f * size, 1.2f);
  auto pts = [&](std::initializer_list<float> u) { return map_points(u, x, y, t); };
  auto line = [&](std::initializer_list<float> u, float width) { p.stroke_polyline(pts(u), c, 255, width); };
  auto rect = [&](float ux, float uy, float uw, float uh) {
    return Rect{x + ux * t, y + uy * t, uw * t, uh * t};
  };
  if (name == "eye") {
    p.stroke_arc(x + 50 * t, y + 65 * t, 47 * t, 205, 335, c, 255, w);
    p.stroke_oval(rect(36, 44, 28, 28), c, w);
  } else if (name == "key") {
    p.stroke_oval(rect(10, 30, 40, 40), c, w);
    line({50, 50, 90, 50}, w);
    line({78, 50, 78, 66}, w);
    line({66, 50, 66, 62}, w);
  } else if (name == "home") {
    line({12, 50, 50, 16, 88, 50}, w);
    line({24, 40, 24, 86, 76, 86, 76, 40}, w);
    line({43, 86, 43, 62, 57, 62, 57, 86}, w);
  } else if (name == "link") {
    p.stroke_round_rect(rect(6, 34, 50, 32), 16 * t, c, w);
    p.stroke_round_rect(rect(44, 34, 50, 32), 16 * t, c, w);
  } else if (name == "copy") {
    line({32, 28, 32, 12, 86, 12, 86, 66, 70, 66}, w);
    p.stroke_round_rect(rect(14, 30, 56, 58), 7 * t, c, w);
  } else if (name == "play") {
    p.fill_polygon(pts({28, 14, 84, 50, 28, 86}), c);
  } else if (name == "stop") {
    p.fill_round_rect(rect(20, 20, 60, 60), 10 * t, c, 255);
  } else if (name == "image") {
    p.stroke_round_rect(rect(10, 18, 80, 64), 8 * t, c, w);
    line({16, 74, 38, 50, 56, 68, 66, 58, 84, 76}, w);
    p.stroke_oval(rect(60, 30, 12, 12), c, w);
  } else if (name == "pause") {
    p.fill_round_rect(rect(26, 16, 16, 68), 4 * t, c, 255);
    p.fill_round_rect(rect(58, 16, 16, 68), 4 * t, c, 255);
  } else if (name == "check") {
    line({14, 52, 38, 76, 88, 24}, 1.2f * w);
  } else if (name == "search") {
    p.stroke_oval(rect(12, 12, 52, 52), c, w);
    line({58, 58, 86, 86}, 1.3f * w);
  } else if (name == "history") {
    // From 200 to 520 degrees is a sweep of 320, which leaves a 40-degree gap at the left, by the
    // arrowhead drawn next.
    p.stroke_arc(x + 50 * t, y + 50 * t, 36 * t, 200, 520, c, 255, w);
    line({12, 30, 17, 43, 30, 39}, w);
    line({50, 30, 50, 52, 64, 61}, w);
  } else if (name == "monitor") {
    p.stroke_round_rect(rect(10, 16, 80, 52), 7 * t, c, w);
    line({50, 68, 50, 84}, w);
    line({32, 86, 68, 86}, w);
  } else if (name == "pointer") {
    line({30, 12, 30, 80, 46, 66, 57, 90, 68, 85, 57, 62, 78, 62, 30, 12}, w);
  } else if (name == "warning") {
    line({50, 12, 92, 86, 8, 86, 50, 12}, w);
    line({50, 38, 50, 62}, w);
    p.fill_circle(x + 50 * t, y + 74 * t, 4 * t, c);
  } else if (name == "settings") {
    for (int i = 0; i < 8; ++i) {
      float a = 45.0f * i * 0.017453292f, ca = std::cos(a), sa = std::sin(a);
      line({50 + 30 * ca, 50 + 30 * sa, 50 + 41 * ca, 50 + 41 * sa}, 2.2f * w);
    }
    p.stroke_oval(rect(20, 20, 60, 60), c, w);
    p.stroke_oval(rect(38, 38, 24, 24), c, w);
  } else if (name == "keyboard") {
    p.stroke_round_rect(rect(8, 26, 84, 50), 8 * t, c, w);
    for (float ry : {42.0f, 54.0f})
      for (float rx : {22.0f, 36.0f, 50.0f, 64.0f, 78.0f}) p.fill_circle(x + rx * t, y + ry * t, 3 * t, c);
    line({32, 66, 68, 66}, w);
  } else {
    // Any name without a branch above ends as a right-pointing chevron, even one that has a code
    // point, such as info or power.
    line({38, 22, 66, 50, 38, 78}, w);
  }
}

void draw_ring(Painter& p, float x, float y, float size, Color ring, Color icon, std::string_view name,
               bool spinning, float start_deg) {
  // The radius gives up half the stroke width and 0.5 more so that the ring stays inside its box:
  // size 40 at scale 1 gives a width of 3, a radius of 18 and an outer edge 19.5 from the centre.
  float sw = std::max(2 / p.scale(), 0.075f * size);
  float r = size / 2 - sw / 2 - 0.5f, cx = x + size / 2, cy = y + size / 2;
  if (spinning) {
    p.stroke_arc(cx, cy, r, 0, 360, ring, 60, sw);
    p.stroke_arc(cx, cy, r, start_deg, start_deg + 250, ring, 255, sw);
  } else {
    p.stroke_arc(cx, cy, r, 0, 360, ring, 255, sw);
  }
  p.note_icon(name, x, y, size, icon);
  if (font_set().face(FontKind::Icons))
    draw_icon_glyph(p, name, x + 0.29f * size, y + 0.29f * size, 0.42f * size, icon);
  else
    paint_vector_icon(p, name, x + 0.24f * size, y + 0.24f * size, 0.52f * size, icon);
}

std::vector<std::uint8_t> icon_bitmap(std::uint32_t size, std::string_view state) {
  std::vector<std::uint8_t> out(std::size_t{size} * size * 4, 0);
  if (size == 0) return out;
  std::uint64_t c64 = std::uint64_t{size} * 4;
  if (c64 > 536870911) return out;
  auto c = static_cast<std::uint32_t>(c64);
  Painter p(c, c, 1.0f);
  // The mark is laid out on a 64-unit grid, and e is one unit on the enlarged canvas: size 32
  // gives a canvas of 128 and e = 2. Below 32 pixels the pointer is left out and the eye is
  // larger.
  float e = 4.0f * size / 64;
  bool small = size < 32;
  constexpr Color kNavy = rgb3(15, 27, 42);
  Color iris = state == "paused"     ? rgb3(130, 130, 140)
               : state == "readonly" ? rgb3(240, 170, 30)
                                     : rgb3(63, 184, 174);

  p.fill_round_rect({0, 0, 64 * e, 64 * e}, 14 * e, kNavy, 255);
  float g = small ? 28 : 26, h = small ? 1 : 4;
  std::vector<PointF> eye;
  for (int i = 0; i <= 64; ++i) {
    // The upper lid is a quadratic curve between (32 - g, 32) and (32 + g, 32) with its control
    // point at (32, h). With h = 4 its top lies at y = 8 + 2 + 8 = 18.
    float t = i / 64.0f, u = 1 - t;
    eye.push_back(
        {(32 - g) * u * u + 64 * t * u + (32 + g) * t * t, 32 * u * u + 2 * h * t * u + 32 * t * t});
  }
  // The lower lid mirrors the upper one about y = 32, running back from right to left. The two
  // corners are skipped because the outline already has them.
  for (int i = 63; i >= 1; --i) eye.push_back({eye[i].x, 64 - eye[i].y});
  for (auto& q : eye) q = {q.x * e, q.y * e};
  p.fill_polygon(eye, rgb3(238, 243, 247));
  p.fill_circle(32 * e, 32 * e, (small ? 12.5f : 10.5f) * e, iris);
  p.fill_circle(32 * e, 32 * e, (small ? 5.6f : 4.6f) * e, kNavy);
  if (!small) {
    std::vector<PointF> pointer = map_points(
        {34.5f, 31.5f, 34.5f, 52.5f, 40.1f, 47.7f, 43.9f, 56.1f, 47.7f, 54.4f, 44, 46.3f, 50.9f, 46.3f}, 0, 0,
        e);
    std::vector<PointF> outline = pointer;
    // The repeated first point closes the stroke. The fill comes after it and covers its inner
    // half, so only the outer half stays visible as an edge.
    outline.push_back(pointer.front());
    p.stroke_polyline(outline, kNavy, 255, (size < 49 ? 3.2f : 2.6f) * e);
    p.fill_polygon(pointer, rgb3(242, 173, 58));
  }

  const auto& px = p.pixels();
  for (std::uint32_t oy = 0; oy < size; ++oy) {
    for (std::uint32_t ox = 0; ox < size; ++ox) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t dy = 0; dy < 4; ++dy)
        for (std::uint32_t dx = 0; dx < 4; ++dx) {
          const std::uint8_t* s = &px[((std::size_t{oy} * 4 + dy) * c + ox * 4 + dx) * 4];
          for (int ch = 0; ch < 4; ++ch) sum[ch] += s[ch];
        }
      std::uint8_t* d = &out[(std::size_t{oy} * size + ox) * 4];
      // A fully transparent block stays zero, which also avoids a division by zero below.
      if (sum[3] == 0) continue;
      // Dividing by the alpha sum undoes a multiplication by alpha. Eight opaque samples of red 63
      // and eight empty ones sum to 504 and 2040, so red is 504 × 255 / 2040 = 63 and alpha is
      // 2040 / 16 = 127.
      for (int ch = 0; ch < 3; ++ch)
        d[ch] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, sum[ch] * 255 / sum[3]));
      d[3] = static_cast<std::uint8_t>(sum[3] / 16);
    }
  }
  return out;
}

}  // namespace talvoro::gfx
