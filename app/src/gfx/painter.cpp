/*
 * Turns shapes and text given in logical pixels into premultiplied pixels of one pixmap. Shapes
 * become paths that go to the rasterizer with the transform and the clip's pixel box, while opaque
 * rectangles and tall rounded ones first try a direct fill of whole device rows. Text goes its own
 * way: it blends cached glyph coverage and cuts it at the clip rectangle itself. The vertical
 * offset is applied at the moment of a call and is already contained in the stacked clips, so
 * changing it later moves the drawing but not a clip pushed before.
 */
#include "gfx/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/bidi.h"
#include "base/utf.h"
#include "gfx/nearest.h"

namespace talvoro::gfx {

namespace {

// The opacity byte becomes a fraction for the rasterizer: 255 gives 1 and 128 gives about 0.502.
Paint paint_of(Color c, std::uint8_t opacity) {
  return Paint::rgb8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, opacity / 255.0f);
}

// The width stays in logical pixels, because the rasterizer outlines the stroke before it applies
// the transform; at scale 2 a width of 3 covers 6 device pixels.
StrokeStyle round_stroke(float width) {
  return {width, LineCap::Round, LineJoin::Round, 4};
}

// min that yields the other value when one is NaN, as the clip intersection wants.
float min_num(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
float max_num(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

}  // namespace

// The radius is cut to half the shorter side, so 20 in a 100 by 30 rectangle becomes 15 and the
// straight vertical sides shrink to nothing. A negative radius or size gives 0, where the four
// curves collapse onto the corners.
Path round_rect_path(const Rect& rc, float radius) {
  float r = std::max(std::min({radius, rc.w / 2, rc.h / 2}), 0.0f);
  // A cubic with handles of about 0.5523 of the radius stands in for a quarter circle.
  float k = 0.5523f * r, x = rc.x, y = rc.y, w = rc.w, h = rc.h;
  Path p;
  p.move_to(x + r, y);
  p.line_to(x + w - r, y);
  p.cubic_to(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
  p.line_to(x + w, y + h - r);
  p.cubic_to(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
  p.line_to(x + r, y + h);
  p.cubic_to(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
  p.line_to(x, y + r);
  p.cubic_to(x, y + r - k, x + r - k, y, x + r, y);
  p.close();
  return p;
}

// A zero width or height becomes one pixel, so the pixmap has at least one pixel to address. The
// scale is taken as given and must not be zero, since draw_text divides by it to return its
// advance.
Painter::Painter(std::uint32_t width, std::uint32_t height, float scale)
    : pixmap_(std::max(width, 1u), std::max(height, 1u)), scale_(scale) {}

// The clip is a rectangle: paths are cut to its box, with no mask to make or to multiply by.
void Painter::fill_path(const Path& path, Color c, std::uint8_t opacity) {
  // Kept in a local because the rasterizer gets a pointer into it; null there means no limit but
  // the pixmap.
  const std::optional<PixelBox> clip = clip_pixels();
  gfx::fill_path(pixmap_, path, paint_of(c, opacity), transform(), nullptr, clip ? &*clip : nullptr);
}

// The clip box limits only the device pixels written. The outline is built from the whole path
// first, so a clip adds no caps or joins where it cuts a line.
void Painter::stroke_path(const Path& path, Color c, std::uint8_t opacity, float width) {
  const std::optional<PixelBox> clip = clip_pixels();
  gfx::stroke_path(pixmap_, path, paint_of(c, opacity), round_stroke(width), transform(), nullptr,
                   clip ? &*clip : nullptr);
}

std::optional<PixelBox> Painter::clip_pixels() const {
  if (!clipped_) return std::nullopt;
  const MaskBox b = clip_box();
  // The order changes here: MaskBox holds both x values before both y values, PixelBox holds the
  // upper left corner before the lower right one.
  return PixelBox{b.xa, b.ya, b.xb, b.yb};
}

// False means that nothing was written and the caller has to take the rasterizer; true means the
// job is done, even if no pixel was visible. Pixels are overwritten, not blended, so this serves
// opaque colours only.
bool Painter::fill_whole_pixels(float x, float y, float w, float h, Color c) {
  const Transform t = transform();
  // At scale 1.5 a rectangle from x = 2 with width 4 maps to columns 3 to 9 and qualifies, while
  // one from x = 1 starts at 1.5 and does not.
  const PointF a = t.apply({x, y}), b = t.apply({x + w, y + h});
  auto whole = [](float v) { return std::isfinite(v) && std::floor(v) == v; };
  if (!whole(a.x) || !whole(a.y) || !whole(b.x) || !whole(b.y)) return false;
  // Clamped while still a float, because converting a negative or too large float to an unsigned
  // integer is undefined.
  const auto clamp_to = [](float v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  // Sorting the two ends keeps x0 at or below x1 even for a negative extent.
  std::uint32_t x0 = clamp_to(std::min(a.x, b.x), pixmap_.width),
                x1 = clamp_to(std::max(a.x, b.x), pixmap_.width);
  std::uint32_t y0 = clamp_to(std::min(a.y, b.y), pixmap_.height),
                y1 = clamp_to(std::max(a.y, b.y), pixmap_.height);
  if (clipped_) {
    // The clip's mask is this box at 255 and nothing elsewhere: the same pixels as the rasterizer's.
    const MaskBox box = clip_box();
    x0 = std::max(x0, static_cast<std::uint32_t>(box.xa));
    x1 = std::min(x1, static_cast<std::uint32_t>(box.xb));
    y0 = std::max(y0, static_cast<std::uint32_t>(box.ya));
    y1 = std::min(y1, static_cast<std::uint32_t>(box.yb));
  }
  const std::uint8_t solid[4] = {static_cast<std::uint8_t>(c & 0xFF),
                                 static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((c >> 16) & 0xFF), 255};
  // An empty intersection counts as done: the rasterizer would find nothing to draw either, and
  // pixel() must not be asked for a position outside the pixmap.
  if (x0 >= x1 || y0 >= y1) return true;
  // One row pixel by pixel, the others copied from it.
  std::uint8_t* first = pixmap_.pixel(x0, y0);
  for (std::uint32_t i = 0; i < x1 - x0; ++i) std::memcpy(first + 4 * i, solid, 4);
  for (std::uint32_t row = y0 + 1; row < y1; ++row)
    std::memcpy(pixmap_.pixel(x0, row), first, std::size_t{4} * (x1 - x0));
  return true;
}

void Painter::fill_rect(const Rect& r, Color c) {
  // An empty side is widened to 0.01 logical pixels, so at scale 1 a rectangle of width 0 still
  // leaves a faint column of about 3/255 coverage.
  float w = std::max(r.w, 0.01f), h = std::max(r.h, 0.01f);
  // On whole device pixels every pixel is either fully covered or not at all: the rasterizer's
  // answer, without its coverage buffer of the rectangle's size.
  if (fill_whole_pixels(r.x, r.y, w, h, c)) return;
  fill_path(Path::polygon({{r.x, r.y}, {r.x + w, r.y}, {r.x + w, r.y + h}, {r.x, r.y + h}}), c, 255);
}

void Painter::fill_round_rect(const Rect& r, float radius, Color c, std::uint8_t opacity) {
  // Only full opacity may take the bands, since their middle replaces pixels instead of blending
  // with them.
  if (opacity == 255 && fill_round_rect_in_bands(r, radius, c, std::nullopt)) return;
  fill_path(round_rect_path(r, radius), c, opacity);
}

// After a successful split the pixels between the two sides keep their earlier contents, but after
// the fallback they have the colour. The caller therefore has to cover that area itself and cannot
// rely on either.
void Painter::fill_round_rect_rim(const Rect& r, float radius, Color c, float side) {
  if (fill_round_rect_in_bands(r, radius, c, side)) return;
  fill_path(round_rect_path(r, radius), c, 255);
}

// A tall opaque body: the bands of whole device rows that hold its corners go through the
// rasterizer, and the rows between them, fully covered from edge to edge, are filled whole. The
// pixels are the rasterizer's for the whole shape, without a coverage buffer of its size.
bool Painter::fill_round_rect_in_bands(const Rect& rc, float radius, Color c, std::optional<float> side) {
  const float r = std::max(std::min({radius, rc.w / 2, rc.h / 2}), 0.0f);
  const Transform t = transform();
  const PointF a = t.apply({rc.x, rc.y}), b = t.apply({rc.x + rc.w, rc.y + rc.h});
  auto whole = [](float v) { return std::isfinite(v) && std::floor(v) == v; };
  // The left and right edges must lie on whole device columns, or the middle rows would have
  // partly covered ends. The top and bottom may be fractional, because those rows go through the
  // rasterizer.
  if (!whole(a.x) || !whole(b.x) || !std::isfinite(a.y) || !std::isfinite(b.y) || b.x <= a.x) return false;
  // Rounding goes inwards, so that no row touched by a corner lands in the middle. With y = 10.5,
  // height 60, radius 8 and scale 1 the corners end at 18.5 and 62.5, and the middle is rows 19 up
  // to 62.
  const float top_rows_end = std::ceil(t.apply({rc.x, rc.y + r}).y);
  const float bottom_rows_start = std::floor(t.apply({rc.x, rc.y + rc.h - r}).y);
  // Too short for the middle to pay.
  if (bottom_rows_start - top_rows_end < 8) return false;
  // Back to logical units, where the bands meet the middle on whole device rows.
  const float ym0 = top_rows_end / scale_ - offset_y_, ym1 = bottom_rows_start / scale_ - offset_y_;
  // The corner curves below must stay the same as in round_rect_path, or the banded shape would
  // differ from the whole one.
  const float k = 0.5523f * r, x = rc.x, y = rc.y, w = rc.w, h = rc.h;
  Path top;
  top.move_to(x + r, y);
  top.line_to(x + w - r, y);
  top.cubic_to(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
  top.line_to(x + w, ym0);
  top.line_to(x, ym0);
  top.line_to(x, y + r);
  top.cubic_to(x, y + r - k, x + r - k, y, x + r, y);
  top.close();
  Path bottom;
  bottom.move_to(x + w, ym1);
  bottom.line_to(x + w, y + h - r);
  bottom.cubic_to(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
  bottom.line_to(x + r, y + h);
  bottom.cubic_to(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
  bottom.line_to(x, ym1);
  bottom.close();
  // Dividing by the scale and multiplying again may miss the whole row by a rounding step, and a
  // side strip may end inside a column. The direct fill then refuses and the polygon takes its
  // place.
  auto middle = [&](float mx, float mw) {
    if (!fill_whole_pixels(mx, ym0, mw, ym1 - ym0, c))
      fill_path(Path::polygon({{mx, ym0}, {mx + mw, ym0}, {mx + mw, ym1}, {mx, ym1}}), c, 255);
  };
  fill_path(top, c, 255);
  // With w = 100 and a side of 6 the strips are 0 to 6 and 94 to 100. From a side of 50 on they
  // would meet or overlap, so the rows are filled in one piece.
  if (side && *side * 2 < w) {
    middle(x, *side);
    middle(x + w - *side, *side);
  } else {
    middle(x, w);
  }
  fill_path(bottom, c, 255);
  return true;
}

// The stroke is centred on the outline, so half of its width falls outside the rectangle.
void Painter::stroke_round_rect(const Rect& r, float radius, Color c, float width) {
  stroke_path(round_rect_path(r, radius), c, 255, width);
}

void Painter::stroke_oval(const Rect& r, Color c, float width) {
  stroke_path(Path::ellipse(r.x, r.y, r.w, r.h), c, 255, width);
}

void Painter::fill_circle(float cx, float cy, float radius, Color c) {
  fill_path(Path::circle(cx, cy, std::max(radius, 0.1f)), c, 255);
}

// The arc is drawn as 48 chords between 49 points, whatever its size. A full turn has chords of
// 7.5 degrees, which leave the true circle by about 0.2 at radius 100. Growing angles run
// clockwise on the screen, as y points down.
void Painter::stroke_arc(float cx, float cy, float radius, float start_deg, float end_deg, Color c,
                         std::uint8_t opacity, float width) {
  std::vector<PointF> pts(49);
  for (int i = 0; i <= 48; ++i) {
    // The factor turns degrees into radians.
    float a = (start_deg + (end_deg - start_deg) * i / 48.0f) * 0.017453292f;
    pts[i] = {cx + std::cos(a) * radius, cy + std::sin(a) * radius};
  }
  stroke_polyline(pts, c, opacity, width);
}

// The line stays open and gets round caps at both ends. Two equal points still draw a dot, since
// the rasterizer puts a circle on a line that has no length.
void Painter::stroke_polyline(const std::vector<PointF>& points, Color c, std::uint8_t opacity, float width) {
  if (points.size() < 2) return;
  Path p;
  p.move_to(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) p.line_to(points[i].x, points[i].y);
  stroke_path(p, c, opacity, width);
}

void Painter::fill_polygon(const std::vector<PointF>& points, Color c) {
  if (points.size() < 2) return;
  fill_path(Path::polygon(points), c, 255);
}

// This only notes the icon and draws nothing. The log belongs to the caller and has to outlive its
// use here.
void Painter::note_icon(std::string_view name, float x, float y, float size, Color c) {
  if (log_) log_->push_back({std::string(name), true, x, y + offset_y_, FontKind::Icons, size, c});
}

// The pen moves in fractional device pixels and is rounded anew for each glyph, so rounding errors
// do not add up along the line. The vertical position is rounded once, which keeps the glyphs on a
// common line.
float Painter::draw_text(float x, float y, FontKind kind, float size, std::string_view text, Color c) {
  // An icon's glyph is noted by its name.
  if (log_ && kind != FontKind::Icons)
    log_->push_back({std::string(text), false, x, y + offset_y_, kind, size, c});
  std::int32_t bx0 = 0, by0 = 0, bx1 = static_cast<std::int32_t>(pixmap_.width),
               by1 = static_cast<std::int32_t>(pixmap_.height);
  if (clipped_) {
    bx0 = std::max(0, nearest(clip_rect_.x * scale_));
    by0 = std::max(0, nearest(clip_rect_.y * scale_));
    // The far edge is rounded from the sum, taken in double so that a large position does not
    // swallow the fraction of the width.
    bx1 = std::min(bx1, nearest((static_cast<double>(clip_rect_.x) + clip_rect_.w) * scale_));
    by1 = std::min(by1, nearest((static_cast<double>(clip_rect_.y) + clip_rect_.h) * scale_));
  }
  std::int32_t ty = nearest((static_cast<double>(y) + offset_y_) * scale_);
  float px = x * scale_;
  float ds = size * scale_;
  int cr = c & 0xFF, cg = (c >> 8) & 0xFF, cb = (c >> 16) & 0xFF;
  // Right-to-left runs are drawn in the order they read; the width is the same in either order.
  const std::string shown = visual_line_utf8(text);
  for (std::size_t pos = 0; pos < shown.size();) {
    char32_t ch = next_code_point(shown, pos);
    // The face can change from one character to the next, so the glyph and the advance must both
    // use k and not the kind asked for.
    FontKind k = face_for_char(kind, ch);
    // A character without a glyph draws nothing, but the pen still moves on below.
    if (auto glyph = cached_glyph(k, ch, ds)) {
      // Locals, so that the byte stores below cannot make the compiler reload them.
      const std::uint8_t* coverage = glyph->coverage.data();
      const std::int32_t gw = glyph->width, gh = glyph->height;
      const std::int32_t gx = nearest(px) + glyph->left, gy = ty + glyph->top;
      // Rows and columns count within the glyph: one placed at gy = -3 with the clip at 0 starts
      // with its row 3.
      const std::int32_t row0 = std::max(0, by0 - gy);
      std::int32_t row1 = std::min(gh, by1 - gy);
      const std::int32_t col0 = std::max(0, bx0 - gx), col1 = std::min(gw, bx1 - gx);
      // Without a visible column the rows are emptied too, so that pixel() is not asked for a
      // column outside the picture.
      if (col0 >= col1) row1 = row0;
      for (std::int32_t row = row0; row < row1; ++row) {
        const std::uint8_t* cov = coverage + static_cast<std::size_t>(row) * gw;
        std::uint8_t* d =
            pixmap_.pixel(static_cast<std::uint32_t>(gx + col0), static_cast<std::uint32_t>(gy + row));
        for (std::int32_t col = col0; col < col1; ++col, d += 4) {
          int a = cov[col];
          if (a == 0) continue;
          int keep = 255 - a;
          // The colour is weighted by the coverage and the premultiplied destination by the rest,
          // rounding down: 200 at coverage 128 over 100 gives 38300 / 255 = 150. An opaque
          // destination keeps alpha 255.
          d[0] = static_cast<std::uint8_t>((a * cr + keep * d[0]) / 255);
          d[1] = static_cast<std::uint8_t>((a * cg + keep * d[1]) / 255);
          d[2] = static_cast<std::uint8_t>((a * cb + keep * d[2]) / 255);
          d[3] = static_cast<std::uint8_t>(a + keep * d[3] / 255);
        }
      }
    }
    px += char_advance(k, ch, ds);
  }
  return px / scale_ - x;
}

// Each entry is stored already cut by the one below it, so the top alone describes the whole clip
// and a pop needs no recomputation of the others.
void Painter::push_clip(const Rect& r) {
  Rect rc = r;
  rc.y += offset_y_;
  if (!clip_stack_.empty()) {
    const Rect& t = clip_stack_.back();
    float left = max_num(rc.x, t.x), top = max_num(rc.y, t.y);
    float right = min_num(rc.x + rc.w, t.x + t.w), bottom = min_num(rc.y + rc.h, t.y + t.h);
    // Clips of 10 to 60 and 40 to 140 leave 40 to 60. Two that do not meet would give a negative
    // size, which becomes 0.
    rc = {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
  }
  clip_stack_.push_back(rc);
  apply_clip();
}

void Painter::pop_clip() {
  if (!clip_stack_.empty()) clip_stack_.pop_back();
  apply_clip();
}

// Derives the state that the drawing calls read from the top of the stack, so it must run after
// each change of the stack. It also marks the mask as outdated, without touching its pixels yet.
void Painter::apply_clip() {
  clipped_ = false;
  mask_ready_ = false;
  if (clip_stack_.empty()) return;
  const Rect& r = clip_stack_.back();
  clip_rect_ = r;
  const double fx = static_cast<double>(r.x) * scale_, fy = static_cast<double>(r.y) * scale_;
  const double fw = static_cast<double>(r.w) * scale_, fh = static_cast<double>(r.h) * scale_;
  // A clip with an infinite or NaN edge counts as no clip at all, and clip_rect_ may only be used
  // while this is true.
  clipped_ = std::isfinite(fx) && std::isfinite(fy) && std::isfinite(fw) && std::isfinite(fh);
}

Painter::MaskBox Painter::clip_box() const {
  const Rect& r = clip_rect_;
  // In 64 bits, since the position and the size can both be saturated at the 32-bit limit and
  // their sum would overflow.
  const std::int64_t x0 = nearest(static_cast<double>(r.x) * scale_),
                     y0 = nearest(static_cast<double>(r.y) * scale_);
  // The size is rounded by itself and is at least one pixel: x = 10.4 and width 5.4 at scale 1
  // give columns 10 up to 15, and a width of 0 still gives one column.
  const std::int64_t w = std::max(nearest(static_cast<double>(r.w) * scale_), 1);
  const std::int64_t h = std::max(nearest(static_cast<double>(r.h) * scale_), 1);
  return {std::clamp<std::int64_t>(x0, 0, pixmap_.width), std::clamp<std::int64_t>(x0 + w, 0, pixmap_.width),
          std::clamp<std::int64_t>(y0, 0, pixmap_.height),
          std::clamp<std::int64_t>(y0 + h, 0, pixmap_.height)};
}

// Made when a path is first filled under the clip: text clips by the rectangle alone, and a
// region that draws only text never pays for a mask of the picture's size. The buffer stays, and
// only the rows of the previous clip are cleared.
const Mask* Painter::clip_mask() const {
  if (!clipped_) return nullptr;
  if (mask_ready_) return &mask_;
  const std::size_t size = std::size_t{pixmap_.width} * pixmap_.height;
  if (mask_.data.size() != size || mask_.width != pixmap_.width) {
    mask_ = Mask{pixmap_.width, pixmap_.height, std::vector<std::uint8_t>(size, 0)};
    // The new buffer is all zero, so there is no earlier box to clear.
    mask_box_ = {};
  }
  auto fill = [&](const MaskBox& b, std::uint8_t v) {
    for (std::int64_t y = b.ya; y < b.yb; ++y)
      std::fill(mask_.data.begin() + y * pixmap_.width + b.xa, mask_.data.begin() + y * pixmap_.width + b.xb,
                v);
  };
  // The old box must be cleared before the new one is filled, or their common pixels would end up
  // at 0.
  fill(mask_box_, 0);
  mask_box_ = clip_box();
  fill(mask_box_, 255);
  mask_ready_ = true;
  return &mask_;
}

}  // namespace talvoro::gfx
