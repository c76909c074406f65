#include "ui/gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/gfx/coverage.h"

namespace talvoro::gfx {

namespace {

std::uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

bool mask_fits(const Pixmap& pm, const Mask* mask) {
  return !mask || (mask->width == pm.width && mask->height == pm.height &&
                   mask->data.size() == std::size_t{pm.width} * pm.height);
}

// Source-over of a solid colour at coverage `a` (0..1) onto one premultiplied pixel.
void blend(std::uint8_t* px, const Paint& paint, float a) {
  float keep = 1 - a;
  px[0] = to_byte(paint.r * 255 * a + px[0] * keep);
  px[1] = to_byte(paint.g * 255 * a + px[1] * keep);
  px[2] = to_byte(paint.b * 255 * a + px[2] * keep);
  px[3] = to_byte(255 * a + px[3] * keep);
}

void fill_contours(Pixmap& pm, const std::vector<std::vector<PointF>>& contours, const Paint& paint,
                   const Mask* mask) {
  if (pm.width == 0 || pm.height == 0 || !mask_fits(pm, mask)) return;
  float alpha = std::clamp(paint.a, 0.0f, 1.0f);
  if (alpha <= 0) return;
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (const auto& c : contours) {
    for (PointF p : c) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      minx = std::min(minx, p.x), miny = std::min(miny, p.y);
      maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
    }
  }
  if (!(minx <= maxx)) return;
  // Left of the box everything still counts (the accumulator folds it into the first column).
  int x0 = static_cast<int>(std::clamp(std::floor(minx), 0.0f, static_cast<float>(pm.width)));
  int y0 = static_cast<int>(std::clamp(std::floor(miny), 0.0f, static_cast<float>(pm.height)));
  int x1 = static_cast<int>(std::clamp(std::ceil(maxx), 0.0f, static_cast<float>(pm.width)));
  int y1 = static_cast<int>(std::clamp(std::ceil(maxy), 0.0f, static_cast<float>(pm.height)));
  if (x1 <= x0 || y1 <= y0) return;
  CoverageAccumulator acc(x0, y0, x1 - x0, y1 - y0);
  for (const auto& c : contours) acc.add_contour(c);
  acc.for_each([&](int x, int y, float c) {
    std::uint8_t cov = static_cast<std::uint8_t>(c * 255.0f + 0.5f);
    if (cov == 0) return;
    float a = cov / 255.0f;
    if (mask) {
      std::uint8_t m = mask->data[static_cast<std::size_t>(y) * pm.width + x];
      if (m == 0) return;
      a *= m / 255.0f;
    }
    blend(pm.pixel(x, y), paint, a * alpha);
  });
}

float cross(PointF a, PointF b) {
  return a.x * b.y - a.y * b.x;
}

float signed_area(const std::vector<PointF>& poly) {
  float s = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) s += cross(poly[i], poly[(i + 1) % poly.size()]);
  return s / 2;
}

// Every piece of a stroke turns the same way, so that overlaps add up instead of cancelling.
void push_piece(std::vector<std::vector<PointF>>& out, std::vector<PointF> poly) {
  if (signed_area(poly) < 0) std::reverse(poly.begin(), poly.end());
  out.push_back(std::move(poly));
}

std::vector<PointF> circle_polygon(PointF c, float r, float tolerance) {
  float step = 2 * std::acos(std::clamp(1 - tolerance / r, -1.0f, 1.0f));
  int n = step > 0 ? static_cast<int>(std::ceil(2 * std::numbers::pi_v<float> / step)) : 8;
  n = std::clamp(n, 8, 256);
  std::vector<PointF> poly(n);
  for (int i = 0; i < n; ++i) {
    float a = 2 * std::numbers::pi_v<float> * i / n;
    poly[i] = {c.x + r * std::cos(a), c.y + r * std::sin(a)};
  }
  return poly;
}

void stroke_polyline(std::vector<std::vector<PointF>>& out, std::vector<PointF> pts, bool closed,
                     const StrokeStyle& style, float tolerance) {
  float hw = style.width / 2;
  // Repeated points have no direction.
  std::vector<PointF> p;
  for (PointF q : pts)
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
  if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
  if (p.size() < 2) {
    if (!p.empty() && style.cap == LineCap::Round && hw > 0)
      push_piece(out, circle_polygon(p[0], hw, tolerance));
    return;
  }
  std::size_t n = p.size();
  std::size_t segments = closed ? n : n - 1;
  auto dir = [&](std::size_t i) {
    PointF a = p[i], b = p[(i + 1) % n];
    float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    return PointF{dx / len, dy / len};
  };
  for (std::size_t i = 0; i < segments; ++i) {
    PointF d = dir(i), a = p[i], b = p[(i + 1) % n];
    PointF nn{-d.y * hw, d.x * hw};
    push_piece(out, {{a.x + nn.x, a.y + nn.y},
                     {b.x + nn.x, b.y + nn.y},
                     {b.x - nn.x, b.y - nn.y},
                     {a.x - nn.x, a.y - nn.y}});
  }
  // Joins at the inner vertices, and at every vertex of a closed contour.
  std::size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
  for (std::size_t v = first; v < last; ++v) {
    PointF d0 = dir((v + n - 1) % n), d1 = dir(v), c = p[v];
    float turn = cross(d0, d1), dot = d0.x * d1.x + d0.y * d1.y;
    if (std::fabs(turn) < 1e-6f && dot > 0) continue;  // straight on
    float s = turn > 0 ? 1.0f : -1.0f;                 // the outer side is opposite the turn
    PointF n0{-d0.y, d0.x}, n1{-d1.y, d1.x};
    PointF a{c.x - s * n0.x * hw, c.y - s * n0.y * hw}, b{c.x - s * n1.x * hw, c.y - s * n1.y * hw};
    if (style.join == LineJoin::Round) {
      // A small turn's arc lies within the tolerance of its chord.
      float half = std::acos(std::clamp(dot, -1.0f, 1.0f)) / 2;
      if (hw * (1 - std::cos(half)) < tolerance)
        push_piece(out, {c, a, b});
      else
        push_piece(out, circle_polygon(c, hw, tolerance));
      continue;
    }
    PointF m{n0.x + n1.x, n0.y + n1.y};
    float ml = std::sqrt(m.x * m.x + m.y * m.y);
    float cos_half = ml / 2;  // cosine of half the turn = sine of half the inner angle
    if (ml > 1e-6f && 1 / cos_half <= style.miter_limit) {
      float reach = hw / cos_half;
      PointF tip{c.x - s * m.x / ml * reach, c.y - s * m.y / ml * reach};
      push_piece(out, {c, a, tip, b});
    } else {
      push_piece(out, {c, a, b});
    }
  }
  if (!closed && style.cap == LineCap::Round) {
    push_piece(out, circle_polygon(p.front(), hw, tolerance));
    push_piece(out, circle_polygon(p.back(), hw, tolerance));
  }
}

std::vector<std::vector<PointF>> transformed(std::vector<std::vector<PointF>> polys, const Transform& t) {
  for (auto& poly : polys)
    for (auto& q : poly) q = t.apply(q);
  return polys;
}

}  // namespace

void fill_path(Pixmap& pm, const Path& path, const Paint& paint, const Transform& t, const Mask* mask) {
  if (path.empty() || !path.is_finite()) return;
  std::vector<std::vector<PointF>> contours;
  for (auto& line : flatten(path, t, kFlattenTolerance)) contours.push_back(std::move(line.points));
  fill_contours(pm, contours, paint, mask);
}

std::vector<std::vector<PointF>> stroke_outline(const Path& path, const StrokeStyle& style, float tolerance) {
  std::vector<std::vector<PointF>> out;
  if (!(style.width > 0) || !std::isfinite(style.width) || !path.is_finite()) return out;
  for (auto& line : flatten(path, Transform::identity(), tolerance))
    stroke_polyline(out, std::move(line.points), line.closed, style, tolerance);
  return out;
}

void stroke_path(Pixmap& pm, const Path& path, const Paint& paint, const StrokeStyle& style,
                 const Transform& t, const Mask* mask) {
  if (path.empty()) return;
  float scale = t.max_scale();
  if (!(scale > 0) || !std::isfinite(scale)) return;
  fill_contours(pm, transformed(stroke_outline(path, style, kFlattenTolerance / scale), t), paint, mask);
}

void draw_pixmap(Pixmap& pm, const Pixmap& src, const Transform& t, float opacity, const Mask* mask) {
  if (src.width == 0 || src.height == 0 || !mask_fits(pm, mask)) return;
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  float det = t.sx * t.sy - t.kx * t.ky;
  if (!(std::fabs(det) > 1e-12f) || !std::isfinite(det) || opacity <= 0) return;
  // Device box of the picture.
  float w = static_cast<float>(src.width), h = static_cast<float>(src.height);
  PointF corners[4] = {t.apply({0, 0}), t.apply({w, 0}), t.apply({0, h}), t.apply({w, h})};
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (PointF c : corners) {
    minx = std::min(minx, c.x), miny = std::min(miny, c.y);
    maxx = std::max(maxx, c.x), maxy = std::max(maxy, c.y);
  }
  if (!std::isfinite(minx + miny + maxx + maxy)) return;
  int x0 = static_cast<int>(std::clamp(std::floor(minx), 0.0f, static_cast<float>(pm.width)));
  int y0 = static_cast<int>(std::clamp(std::floor(miny), 0.0f, static_cast<float>(pm.height)));
  int x1 = static_cast<int>(std::clamp(std::ceil(maxx), 0.0f, static_cast<float>(pm.width)));
  int y1 = static_cast<int>(std::clamp(std::ceil(maxy), 0.0f, static_cast<float>(pm.height)));
  // Inverse of the transform: device to source.
  float ia = t.sy / det, ib = -t.kx / det, ic = -t.ky / det, id = t.sx / det;
  // Bilinear inside the picture (edge pixels repeat), and the share of the device pixel that the
  // picture covers at its border.
  auto fetch = [&](int x, int y, int ch) -> float {
    x = std::clamp(x, 0, static_cast<int>(src.width) - 1);
    y = std::clamp(y, 0, static_cast<int>(src.height) - 1);
    return src.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[ch];
  };
  bool axis_aligned = t.kx == 0 && t.ky == 0;
  auto overlap = [](float a0, float a1, float b0, float b1) {
    return std::clamp(std::min(a1, b1) - std::max(a0, b0), 0.0f, 1.0f);
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      float dx = x + 0.5f - t.tx, dy = y + 0.5f - t.ty;
      float ux = ia * dx + ib * dy, uy = ic * dx + id * dy;
      float share;
      if (axis_aligned)
        share = overlap(x, x + 1.0f, minx, maxx) * overlap(y, y + 1.0f, miny, maxy);
      else
        share = (ux >= 0 && uy >= 0 && ux < w && uy < h) ? 1.0f : 0.0f;
      if (share <= 0) continue;
      float sx = ux - 0.5f, sy = uy - 0.5f;
      int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      float fx = sx - ix, fy = sy - iy;
      float v[4];
      for (int ch = 0; ch < 4; ++ch) {
        float top = fetch(ix, iy, ch) * (1 - fx) + fetch(ix + 1, iy, ch) * fx;
        float bottom = fetch(ix, iy + 1, ch) * (1 - fx) + fetch(ix + 1, iy + 1, ch) * fx;
        v[ch] = (top * (1 - fy) + bottom * fy) * opacity * share;
      }
      if (mask) {
        float m = mask->data[static_cast<std::size_t>(y) * pm.width + x] / 255.0f;
        for (float& c : v) c *= m;
      }
      if (v[3] <= 0) continue;
      std::uint8_t* px = pm.pixel(x, y);
      float keep = 1 - v[3] / 255.0f;
      for (int ch = 0; ch < 4; ++ch) px[ch] = to_byte(v[ch] + px[ch] * keep);
    }
  }
}

}  // namespace talvoro::gfx
