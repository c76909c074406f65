/*
 * Records a path as a list of verbs beside a list of points and flattens it into polylines. Move
 * and line take one point, a quadratic curve two, a cubic three and a close none, so both lists
 * must grow together for flatten to walk them with a single point index. The builders start a
 * contour themselves when the path does not begin with a move, which is why flatten can append to
 * its latest contour without asking whether there is one.
 */
#include "gfx/path.h"

#include <algorithm>
#include <cmath>

namespace talvoro::gfx {

namespace {

// Uniform subdivision count for a curve whose second differences reach `dd`; the chord error of
// n pieces is at most factor · dd / n².
int pieces_for(float dd, float factor, float tolerance) {
  // The error bound solved for n: with dd = 8, factor 0.25 and tolerance 0.1 the root of 20 is
  // 4.47, so 5 pieces, whose error is at most 2 / 25 = 0.08.
  float n = std::ceil(std::sqrt(factor * dd / tolerance));
  // Written as a negation so that NaN, like a straight curve, gives one piece.
  if (!(n >= 1)) return 1;
  // The cap keeps the conversion in range and bounds the points made per curve; beyond it the
  // tolerance is no longer met.
  return static_cast<int>(std::min(n, 500.0f));
}

float length(float x, float y) {
  return std::sqrt(x * x + y * y);
}

}  // namespace

float Transform::max_scale() const {
  // Largest singular value of the 2×2 part.
  float a = sx, b = kx, c = ky, d = sy;
  // For scales 2 and 3 without skew s1 is 13 and s2 is 5, and the root of 18 / 2 gives 3.
  float s1 = a * a + b * b + c * c + d * d;
  float s2 = std::sqrt(std::max(0.0f, (a * a + b * b - c * c - d * d) * (a * a + b * b - c * c - d * d) +
                                          4 * (a * c + b * d) * (a * c + b * d)));
  // The zero comes first in std::max, so a NaN sum gives 0, and stroke_path refuses such a
  // transform.
  return std::sqrt(std::max(0.0f, (s1 + s2) / 2));
}

void Path::move_to(float x, float y) {
  verbs_.push_back(Verb::Move);
  points_.push_back({x, y});
}

void Path::line_to(float x, float y) {
  // A line needs a start, so the first one only sets it.
  if (verbs_.empty()) return move_to(x, y);
  verbs_.push_back(Verb::Line);
  points_.push_back({x, y});
}

void Path::quad_to(float cx, float cy, float x, float y) {
  // A curve that opens the path starts from its own first control point.
  if (verbs_.empty()) move_to(cx, cy);
  verbs_.push_back(Verb::Quad);
  points_.push_back({cx, cy});
  points_.push_back({x, y});
}

void Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  if (verbs_.empty()) move_to(c1x, c1y);
  verbs_.push_back(Verb::Cubic);
  points_.push_back({c1x, c1y});
  points_.push_back({c2x, c2y});
  points_.push_back({x, y});
}

void Path::close() {
  // An empty path stays empty, and a second close in a row adds nothing.
  if (!verbs_.empty() && verbs_.back() != Verb::Close) verbs_.push_back(Verb::Close);
}

// Starts at the rightmost point and goes on through the bottom, left and top. The handle factor is
// applied to each half axis by itself, as a stretched circle needs.
Path Path::ellipse(float x, float y, float w, float h) {
  constexpr float k = 0.5522847f;
  float rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  Path p;
  p.move_to(cx + rx, cy);
  p.cubic_to(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
  p.cubic_to(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
  p.cubic_to(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
  p.cubic_to(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
  p.close();
  return p;
}

// No points give an empty path, because close adds no verb to one.
Path Path::polygon(const std::vector<PointF>& points) {
  Path p;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0)
      p.move_to(points[i].x, points[i].y);
    else
      p.line_to(points[i].x, points[i].y);
  }
  p.close();
  return p;
}

// This looks at the points as given. A transform can still push them out of range, so the
// rasterizer tests the mapped points again.
bool Path::is_finite() const {
  return std::all_of(points_.begin(), points_.end(),
                     [](PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Points are transformed before a curve is divided, so the same curve gets more pieces at a larger
// scale.
std::vector<Polyline> flatten(const Path& path, const Transform& t, float tolerance) {
  std::vector<Polyline> out;
  const auto& pts = path.points();
  std::size_t pi = 0;
  PointF start{}, last{};
  auto begin_contour = [&](PointF p) {
    out.push_back({});
    out.back().points.push_back(p);
    start = last = p;
  };
  for (auto verb : path.verbs()) {
    switch (verb) {
      case Path::Verb::Move:
        begin_contour(t.apply(pts[pi++]));
        break;
      case Path::Verb::Line: {
        PointF p = t.apply(pts[pi++]);
        out.back().points.push_back(p);
        last = p;
        break;
      }
      case Path::Verb::Quad: {
        PointF c = t.apply(pts[pi]), e = t.apply(pts[pi + 1]);
        pi += 2;
        // The second difference measures how far the curve bends away from a line; it is zero when
        // the control point lies midway between the ends.
        float dd = length(last.x - 2 * c.x + e.x, last.y - 2 * c.y + e.y);
        int n = pieces_for(dd, 0.25f, tolerance);
        for (int i = 1; i <= n; ++i) {
          float u = static_cast<float>(i) / n, v = 1 - u;
          out.back().points.push_back({v * v * last.x + 2 * u * v * c.x + u * u * e.x,
                                       v * v * last.y + 2 * u * v * c.y + u * u * e.y});
        }
        // The computed end may be off by a rounding step, so the exact point replaces it and the
        // next segment joins without a gap.
        out.back().points.back() = e;
        last = e;
        break;
      }
      case Path::Verb::Cubic: {
        PointF c1 = t.apply(pts[pi]), c2 = t.apply(pts[pi + 1]), e = t.apply(pts[pi + 2]);
        pi += 3;
        // A cubic has two second differences, and the larger one bounds the error over the whole
        // curve.
        float dd = std::max(length(last.x - 2 * c1.x + c2.x, last.y - 2 * c1.y + c2.y),
                            length(c1.x - 2 * c2.x + e.x, c1.y - 2 * c2.y + e.y));
        int n = pieces_for(dd, 0.75f, tolerance);
        for (int i = 1; i <= n; ++i) {
          float u = static_cast<float>(i) / n, v = 1 - u;
          float a = v * v * v, b = 3 * u * v * v, c = 3 * u * u * v, d = u * u * u;
          out.back().points.push_back(
              {a * last.x + b * c1.x + c * c2.x + d * e.x, a * last.y + b * c1.y + c * c2.y + d * e.y});
        }
        out.back().points.back() = e;
        // Only now, since the loop above needs the old value as the start of the curve.
        last = e;
        break;
      }
      case Path::Verb::Close:
        if (!out.empty()) {
          out.back().closed = true;
          // Drawing after a close goes on from the contour's start.
          begin_contour(start);
        }
        break;
    }
  }
  // A lone point (a bare move, or the restart after a close) draws nothing.
  std::erase_if(out, [](const Polyline& p) { return p.points.size() < 2; });
  return out;
}

}  // namespace talvoro::gfx
