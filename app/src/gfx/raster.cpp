/*
 * Fills paths, strokes them and draws pictures into a premultiplied pixmap with source-over
 * blending. A filled path is flattened in device units and collected in a coverage accumulator,
 * whose cells are summed along each row to give the share of the paint's alpha for each pixel. A
 * stroke is first turned into polygons in the path's own units, then transformed and filled in one
 * go, so a translucent stroke does not get darker where its pieces overlap. Pictures are sampled
 * through the inverse transform instead. A mask that does not match the pixmap's size makes a call
 * draw nothing.
 */
#include "gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "gfx/coverage.h"

namespace talvoro::gfx {

namespace {

// Rounds to the nearest byte. The negated test sends NaN to 0 together with the negative values,
// before the conversion that could not take them.
std::uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// No mask fits too. The length of the data is compared as well, because the drawing loops index it
// without further checks.
bool mask_fits(const Pixmap& pm, const Mask* mask) {
  return !mask || (mask->width == pm.width && mask->height == pm.height &&
                   mask->data.size() == std::size_t{pm.width} * pm.height);
}

// The paint's colour channels 0..255.
struct Source {
  // They are not multiplied by alpha; the blend does that with the coverage.
  int r, g, b;
};

// Adding 127 before the division rounds to nearest: 100 at a = 129 over an empty pixel is 13027 /
// 255 = 51, where plain division would give 50. Alpha is blended like a channel of value 255, so
// an opaque pixel stays opaque.
std::uint32_t blend_pixel(std::uint32_t in, int a, const Source& s) {
  std::uint8_t d[4];
  std::memcpy(d, &in, 4);
  int keep = 255 - a;
  d[0] = static_cast<std::uint8_t>((s.r * a + d[0] * keep + 127) / 255);
  d[1] = static_cast<std::uint8_t>((s.g * a + d[1] * keep + 127) / 255);
  d[2] = static_cast<std::uint8_t>((s.b * a + d[2] * keep + 127) / 255);
  d[3] = static_cast<std::uint8_t>((255 * a + d[3] * keep + 127) / 255);
  std::uint32_t out;
  std::memcpy(&out, d, 4);
  return out;
}

// Source-over of n pixels at one coverage × alpha `a` (0..255), reusing the result for equal
// destination pixels.
void blend_run(std::uint8_t* px, int n, int a, const Source& s) {
  if (a <= 0 || n <= 0) return;
  // The remembered pair starts with the transparent pixel, and the run over untouched pixels below
  // uses it as it stands.
  std::uint32_t last_in = 0, last_out = blend_pixel(0, a, s);
  // At full strength nothing of the destination remains, so it need not be read.
  if (a == 255) {
    std::uint8_t solid[4] = {static_cast<std::uint8_t>(s.r), static_cast<std::uint8_t>(s.g),
                             static_cast<std::uint8_t>(s.b), 255};
    std::memcpy(&last_out, solid, 4);
    for (int k = 0; k < n; ++k) std::memcpy(px + 4 * k, &last_out, 4);
    return;
  }
  // A run over untouched (transparent) pixels, the common case of a body, is one fill.
  std::uint32_t any = 0;
  for (int k = 0; k < n; ++k) {
    std::uint32_t in;
    std::memcpy(&in, px + 4 * k, 4);
    any |= in;
  }
  if (any == 0) {
    for (int k = 0; k < n; ++k) std::memcpy(px + 4 * k, &last_out, 4);
    return;
  }
  for (int k = 0; k < n; ++k) {
    std::uint32_t in;
    std::memcpy(&in, px + 4 * k, 4);
    // Neighbouring pixels are often equal, and the blend depends on nothing but the pixel, a and
    // the source, so the last result can be used again.
    if (in != last_in) {
      last_in = in;
      last_out = blend_pixel(in, a, s);
    }
    std::memcpy(px + 4 * k, &last_out, 4);
  }
}

// The contours share one accumulator, so their turning direction matters: overlaps that turn the
// same way add up, and those that turn against each other cancel.
void fill_contours(Pixmap& pm, const std::vector<std::vector<PointF>>& contours, const Paint& paint,
                   const Mask* mask, const PixelBox* clip = nullptr) {
  if (pm.width == 0 || pm.height == 0 || !mask_fits(pm, mask)) return;
  float alpha = std::clamp(paint.a, 0.0f, 1.0f);
  if (alpha <= 0) return;
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (const auto& c : contours) {
    for (PointF p : c) {
      // A transform can overflow although the path itself was finite, and a single such point
      // drops the whole fill.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      minx = std::min(minx, p.x), miny = std::min(miny, p.y);
      maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
    }
  }
  // Without a point the limits are still infinite and the wrong way round, which ends the fill
  // here.
  if (!(minx <= maxx)) return;
  // Left of the box everything still counts (the accumulator folds it into the first column).
  int x0 = static_cast<int>(std::clamp(std::floor(minx), 0.0f, static_cast<float>(pm.width)));
  // Clamped to the pixmap before the conversion, since a float beyond the range of int has no
  // defined result.
  int y0 = static_cast<int>(std::clamp(std::floor(miny), 0.0f, static_cast<float>(pm.height)));
  int x1 = static_cast<int>(std::clamp(std::ceil(maxx), 0.0f, static_cast<float>(pm.width)));
  int y1 = static_cast<int>(std::clamp(std::ceil(maxy), 0.0f, static_cast<float>(pm.height)));
  if (clip) {
    x0 = static_cast<int>(std::max<std::int64_t>(x0, clip->x0));
    y0 = static_cast<int>(std::max<std::int64_t>(y0, clip->y0));
    x1 = static_cast<int>(std::min<std::int64_t>(x1, clip->x1));
    y1 = static_cast<int>(std::min<std::int64_t>(y1, clip->y1));
  }
  if (x1 <= x0 || y1 <= y0) return;
  CoverageAccumulator acc(x0, y0, x1 - x0, y1 - y0);
  for (const auto& c : contours) acc.add_contour(c);
  // Integer source-over: the colour at coverage × alpha, each in 0..255.
  const int sr = to_byte(paint.r * 255), sg = to_byte(paint.g * 255), sb = to_byte(paint.b * 255);
  const int sa = to_byte(alpha * 255);
  const Source src{sr, sg, sb};
  for (int y = y0; y < y1; ++y) {
    const float* cells = acc.row(y - y0);
    const std::uint8_t* mask_row = mask ? &mask->data[static_cast<std::size_t>(y) * pm.width] : nullptr;
    std::uint8_t* px = pm.pixel(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y));
    // Coverage does not carry over from one row to the next.
    float sum = 0;
    // After a cell the coverage stays the same up to the next non-zero cell: such runs are skipped
    // when empty, filled when solid, and blended once per distinct pixel otherwise (a body over an
    // empty pixmap is one blend).
    const int w = x1 - x0;
    for (int i = 0; i < w;) {
      int end;
      // The question is asked only where a block begins; inside a block the cells are looked at
      // one by one.
      if (i % CoverageAccumulator::kBlock == 0 &&
          !acc.block_touched(y - y0, i / CoverageAccumulator::kBlock)) {
        // An untouched block: the coverage so far holds across it and any untouched blocks after.
        end = i;
        while (end < w && !acc.block_touched(y - y0, end / CoverageAccumulator::kBlock))
          end += CoverageAccumulator::kBlock;
        // Whole blocks were added, so the last one may reach past the box.
        end = std::min(end, w);
      } else {
        // A cell holds the change of coverage at its pixel: the cells 0.5, 0, 0, 0.5 mean half
        // coverage for three pixels and full coverage from the fourth on. The run also stops at a
        // block's edge, so that an untouched block after it can be passed over as a whole.
        sum += cells[i];
        end = i + 1;
        while (end < w && end % CoverageAccumulator::kBlock != 0 && cells[end] == 0) ++end;
      }
      // The sign only tells which way the contour turns, so either direction fills.
      float c = std::fabs(sum);
      // Overlapping pieces can sum to more than 1 and count as solid. A coverage of 0.5 becomes
      // 128, and rounding leftovers below about 0.002 become 0.
      int cov = c >= 1 ? 255 : static_cast<int>(c * 255.0f + 0.5f);
      if (cov != 0) {
        if (mask_row) {
          // The mask can differ at each pixel, so the run is split up. Coverage 128 under a mask
          // of 255 stays 128, and an alpha of 128 then brings it to 64.
          for (int k = i; k < end; ++k)
            blend_run(px + 4 * k, 1, ((cov * mask_row[x0 + k] + 127) / 255 * sa + 127) / 255, src);
        } else {
          blend_run(px + 4 * i, end - i, (cov * sa + 127) / 255, src);
        }
      }
      i = end;
    }
  }
}

// Positive when b lies clockwise from a on the screen, where y points down.
float cross(PointF a, PointF b) {
  return a.x * b.y - a.y * b.x;
}

// The index wraps, so the edge from the last point back to the first counts without being stored.
// The sign follows cross.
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
  // The step is the angle whose chord lies exactly the tolerance inside the circle: radius 10 and
  // tolerance 0.1 give about 0.283, hence 23 sides.
  float step = 2 * std::acos(std::clamp(1 - tolerance / r, -1.0f, 1.0f));
  int n = step > 0 ? static_cast<int>(std::ceil(2 * std::numbers::pi_v<float> / step)) : 8;
  // A tiny circle still gets 8 sides, and a huge one stops at 256.
  n = std::clamp(n, 8, 256);
  std::vector<PointF> poly(n);
  for (int i = 0; i < n; ++i) {
    float a = 2 * std::numbers::pi_v<float> * i / n;
    poly[i] = {c.x + r * std::cos(a), c.y + r * std::sin(a)};
  }
  return poly;
}

// Both contours of a closed band, the outer one turning positively and the inner one against it,
// so that the band counts once and the hole not at all.
void push_band(std::vector<std::vector<PointF>>& out, std::vector<PointF> left, std::vector<PointF> right) {
  float al = signed_area(left), ar = signed_area(right);
  // Which offset side is the outer one depends on the direction of the contour, so the larger area
  // decides.
  auto& outer = std::fabs(al) >= std::fabs(ar) ? left : right;
  auto& inner = std::fabs(al) >= std::fabs(ar) ? right : left;
  if (signed_area(outer) < 0) std::reverse(outer.begin(), outer.end());
  if (signed_area(inner) > 0) std::reverse(inner.begin(), inner.end());
  out.push_back(std::move(outer));
  out.push_back(std::move(inner));
}

// A stroke is one band polygon per run of gentle vertices (where the offset lines meet within the
// tolerance of the join), plus join pieces at the sharp vertices and the caps.
void stroke_polyline(std::vector<std::vector<PointF>>& out, std::vector<PointF> pts, bool closed,
                     const StrokeStyle& style, float tolerance) {
  float hw = style.width / 2;
  // Repeated points have no direction.
  std::vector<PointF> p;
  for (PointF q : pts)
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
  // A closed contour that repeats its first point at the end would have a closing segment without
  // a length.
  if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
  if (p.size() < 2) {
    // With a round cap a single point is drawn as a dot; with another cap it leaves nothing.
    if (!p.empty() && style.cap == LineCap::Round && hw > 0)
      push_piece(out, circle_polygon(p[0], hw, tolerance));
    return;
  }
  // Two points enclose nothing, so they are stroked as an open line with caps.
  if (closed && p.size() < 3) closed = false;
  const std::size_t n = p.size();
  const std::size_t segments = closed ? n : n - 1;
  std::vector<PointF> dir(segments), normal(segments);
  std::vector<float> len(segments);
  for (std::size_t i = 0; i < segments; ++i) {
    PointF a = p[i], b = p[(i + 1) % n];
    float dx = b.x - a.x, dy = b.y - a.y;
    len[i] = std::sqrt(dx * dx + dy * dy);
    // Divides by the length, which is why repeated points had to be dropped first.
    dir[i] = {dx / len[i], dy / len[i]};
    // The direction turned by a quarter: (1, 0) gives (0, 1).
    normal[i] = {-dir[i].y, dir[i].x};
  }
  // The index wraps from the first vertex to the last segment, which only makes sense on a closed
  // contour; the callers ask is_joint first or use gentle vertices, which are joints.
  auto seg_in = [&](std::size_t v) { return (v + segments - 1) % segments; };  // segment ending at v
  auto is_joint = [&](std::size_t v) { return closed || (v > 0 && v + 1 < n); };

  // Which joints are gentle, and how far the inner offset lines meet from the vertex.
  constexpr float kCos15 = 0.9659258f;
  std::vector<char> gentle(n, 0);
  std::vector<float> inset(n, 0), cos_half(n, 1);
  for (std::size_t v = 0; v < n; ++v) {
    if (!is_joint(v)) continue;
    PointF n0 = normal[seg_in(v)], n1 = normal[v % segments];
    // Half the length of the summed normals is the cosine of half the turn: a right angle gives
    // 0.7071, going straight on gives 1.
    float mx = n0.x + n1.x, my = n0.y + n1.y, ch = std::sqrt(mx * mx + my * my) / 2;
    cos_half[v] = ch;
    // A turn of more than 30 degrees is sharp whatever the join.
    if (ch < kCos15) continue;
    // The offset lines meet at hw / ch from the vertex. For a turn of 20 degrees with hw = 5 that
    // is 0.077 beyond a round join, so at a tolerance of 0.1 the corner may stand in for the arc.
    bool ok = style.join == LineJoin::Miter ? 1 / ch <= style.miter_limit : hw * (1 / ch - 1) < tolerance;
    if (!ok) continue;
    gentle[v] = 1;
    // The inner corner moves back along both segments by hw times the tangent of half the turn,
    // about 0.88 for the same 20 degrees.
    inset[v] = hw * std::sqrt(std::max(0.0f, 1 - ch * ch)) / ch;
  }
  for (std::size_t i = 0; i < segments; ++i) {
    std::size_t a = i, b = (i + 1) % n;
    // On a segment shorter than both setbacks the inner edge would run backwards, so its ends are
    // treated as sharp. Their insets stay in place and still count for the neighbouring segments.
    if (len[i] < inset[a] + inset[b]) gentle[a] = gentle[b] = 0;
  }
  // Goes along the bisector of the two normals to the point where the offset lines cross. It is
  // meant for gentle vertices, whose cosine is far enough from zero to divide by.
  auto offset = [&](std::size_t v, float side) {  // side +1: left of the direction, −1: right
    PointF n0 = normal[seg_in(v)], n1 = normal[v % segments];
    PointF m{n0.x + n1.x, n0.y + n1.y};
    float reach = hw / cos_half[v], ml = 2 * cos_half[v];
    return PointF{p[v].x + side * m.x / ml * reach, p[v].y + side * m.y / ml * reach};
  };

  // The places where the band is cut, in rising order. An open line has at least its two ends
  // here, so an empty list means a closed contour with gentle vertices only.
  std::vector<std::size_t> bounds;
  for (std::size_t v = 0; v < n; ++v)
    if (!is_joint(v) || !gentle[v]) bounds.push_back(v);

  if (bounds.empty()) {
    std::vector<PointF> left(n), right(n);
    for (std::size_t v = 0; v < n; ++v) left[v] = offset(v, 1), right[v] = offset(v, -1);
    push_band(out, std::move(left), std::move(right));
  } else {
    // On a closed contour the last run wraps round to the first cut.
    std::size_t runs = closed ? bounds.size() : bounds.size() - 1;
    for (std::size_t r = 0; r < runs; ++r) {
      std::size_t a = bounds[r], b = bounds[(r + 1) % bounds.size()];
      // The number of segments in the run, across the wrap if needed: with n = 10 a run from 8 to
      // 1 has (1 + 10 - 8) % 10 = 3.
      std::size_t count = (b + n - a) % n;
      if (count == 0) count = n;  // a closed contour with one sharp vertex
      std::size_t first_seg = a % segments, last_seg = (a + count - 1) % segments;
      std::vector<PointF> left, right;
      PointF ns = normal[first_seg], ne = normal[last_seg];
      // Both ends of a run are cut square to their own segment; the wedge left open between two
      // runs is filled by the join piece.
      left.push_back({p[a].x + ns.x * hw, p[a].y + ns.y * hw});
      right.push_back({p[a].x - ns.x * hw, p[a].y - ns.y * hw});
      for (std::size_t k = 1; k < count; ++k) {
        std::size_t v = (a + k) % n;
        left.push_back(offset(v, 1));
        right.push_back(offset(v, -1));
      }
      left.push_back({p[b].x + ne.x * hw, p[b].y + ne.y * hw});
      right.push_back({p[b].x - ne.x * hw, p[b].y - ne.y * hw});
      // Down one side and back along the other makes a single closed polygon.
      left.insert(left.end(), right.rbegin(), right.rend());
      push_piece(out, std::move(left));
    }
  }

  // Join pieces at the sharp vertices.
  for (std::size_t v : bounds) {
    // The ends of an open line are cuts as well, but they take caps and no join.
    if (!is_joint(v)) continue;
    PointF d0 = dir[seg_in(v)], d1 = dir[v % segments], c = p[v];
    float turn = cross(d0, d1), dot = d0.x * d1.x + d0.y * d1.y;
    // The dot product tells going on from turning back: both have a cross product near zero, but
    // only the reversal needs a join.
    if (std::fabs(turn) < 1e-6f && dot > 0) continue;  // straight on
    float s = turn > 0 ? 1.0f : -1.0f;                 // the outer side is opposite the turn
    PointF n0 = normal[seg_in(v)], n1 = normal[v % segments];
    // The outer corners of the two bands, between which the wedge lies.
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
    float ch = cos_half[v];
    // The ratio 1 / ch is the miter's length against the stroke's width; a limit of 4 admits turns
    // up to about 151 degrees. The first test keeps a full reversal, whose cosine is zero, out of
    // the division.
    if (ch > 1e-6f && 1 / ch <= style.miter_limit) {
      PointF m{n0.x + n1.x, n0.y + n1.y};
      float reach = hw / ch, ml = 2 * ch;
      PointF tip{c.x - s * m.x / ml * reach, c.y - s * m.y / ml * reach};
      push_piece(out, {c, a, tip, b});
    } else {
      // Past the limit the corner is cut off straight.
      push_piece(out, {c, a, b});
    }
  }
  // The circles are centred on the ends, so half of each reaches beyond the line. With another cap
  // the line ends flush with its last points.
  if (!closed && style.cap == LineCap::Round) {
    push_piece(out, circle_polygon(p.front(), hw, tolerance));
    push_piece(out, circle_polygon(p.back(), hw, tolerance));
  }
}

// Since the outline is transformed and not the path, an uneven scale makes the stroke wider in one
// direction. A mirroring transform reverses every piece alike, so they still add up.
std::vector<std::vector<PointF>> transformed(std::vector<std::vector<PointF>> polys, const Transform& t) {
  for (auto& poly : polys)
    for (auto& q : poly) q = t.apply(q);
  return polys;
}

}  // namespace

void fill_path(Pixmap& pm, const Path& path, const Paint& paint, const Transform& t, const Mask* mask,
               const PixelBox* clip) {
  if (path.empty() || !path.is_finite()) return;
  std::vector<std::vector<PointF>> contours;
  // Only the points go on: a fill makes no difference between open and closed contours.
  for (auto& line : flatten(path, t, kFlattenTolerance)) contours.push_back(std::move(line.points));
  fill_contours(pm, contours, paint, mask, clip);
}

std::vector<std::vector<PointF>> stroke_outline(const Path& path, const StrokeStyle& style, float tolerance) {
  std::vector<std::vector<PointF>> out;
  // The negated test refuses a NaN width together with zero and negative ones.
  if (!(style.width > 0) || !std::isfinite(style.width) || !path.is_finite()) return out;
  for (auto& line : flatten(path, Transform::identity(), tolerance))
    stroke_polyline(out, std::move(line.points), line.closed, style, tolerance);
  return out;
}

void stroke_path(Pixmap& pm, const Path& path, const Paint& paint, const StrokeStyle& style,
                 const Transform& t, const Mask* mask, const PixelBox* clip) {
  if (path.empty()) return;
  float scale = t.max_scale();
  if (!(scale > 0) || !std::isfinite(scale)) return;
  // The outline is built before scaling, so the tolerance is divided by the scale: at scale 2 half
  // of it in path units is the full tolerance on the device.
  fill_contours(pm, transformed(stroke_outline(path, style, kFlattenTolerance / scale), t), paint, mask,
                clip);
}

void draw_pixmap(Pixmap& pm, const Pixmap& src, const Transform& t, float opacity, const Mask* mask) {
  if (src.width == 0 || src.height == 0 || !mask_fits(pm, mask)) return;
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  float det = t.sx * t.sy - t.kx * t.ky;
  // A determinant near zero means the picture collapses to a line or a point, and the division
  // below would have no useful result.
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
  // Without rotation or skew the picture's edges run along the pixel grid, so partial coverage at
  // the border is a simple product of two overlaps.
  bool axis_aligned = t.kx == 0 && t.ky == 0;
  auto overlap = [](float a0, float a1, float b0, float b1) {
    return std::clamp(std::min(a1, b1) - std::max(a0, b0), 0.0f, 1.0f);
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // The sample is taken at the centre of the device pixel, with the translation removed before
      // the inverse is applied.
      float dx = x + 0.5f - t.tx, dy = y + 0.5f - t.ty;
      float ux = ia * dx + ib * dy, uy = ic * dx + id * dy;
      float share;
      // A picture that starts at x = 2.25 covers 0.75 of column 2 and fades there. A rotated or
      // skewed one has hard edges, decided by whether the pixel's centre falls inside.
      if (axis_aligned)
        share = overlap(x, x + 1.0f, minx, maxx) * overlap(y, y + 1.0f, miny, maxy);
      else
        share = (ux >= 0 && uy >= 0 && ux < w && uy < h) ? 1.0f : 0.0f;
      if (share <= 0) continue;
      // Source pixels have their centres at half positions, so ux = 3.5 must give exactly pixel 3
      // with no share of pixel 4.
      float sx = ux - 0.5f, sy = uy - 0.5f;
      int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      float fx = sx - ix, fy = sy - iy;
      float v[4];
      for (int ch = 0; ch < 4; ++ch) {
        float top = fetch(ix, iy, ch) * (1 - fx) + fetch(ix + 1, iy, ch) * fx;
        float bottom = fetch(ix, iy + 1, ch) * (1 - fx) + fetch(ix + 1, iy + 1, ch) * fx;
        // Opacity and coverage scale alpha together with the colours, which keeps the sample
        // premultiplied; the mask below does the same.
        v[ch] = (top * (1 - fy) + bottom * fy) * opacity * share;
      }
      if (mask) {
        float m = mask->data[static_cast<std::size_t>(y) * pm.width + x] / 255.0f;
        for (float& c : v) c *= m;
      }
      if (v[3] <= 0) continue;
      std::uint8_t* px = pm.pixel(x, y);
      // The sample is already weighted by its alpha, so only the destination is scaled: with v[3]
      // at 127.5 half of it remains, and 100 over 200 gives 200.
      float keep = 1 - v[3] / 255.0f;
      for (int ch = 0; ch < 4; ++ch) px[ch] = to_byte(v[ch] + px[ch] * keep);
    }
  }
}

}  // namespace talvoro::gfx
