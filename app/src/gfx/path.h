#pragma once
// Vector paths for the rasterizer: lines, quadratic and cubic curves, an affine transform, and
// flattening into polylines in device pixels.

#include <cstdint>
#include <vector>

namespace talvoro::gfx {

struct PointF {
  float x = 0;
  float y = 0;
};

// x' = sx·x + kx·y + tx, y' = ky·x + sy·y + ty.
struct Transform {
  float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;

  static Transform identity() { return {}; }
  static Transform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(float s) { return {s, 0, 0, s, 0, 0}; }
  PointF apply(PointF p) const { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }
  // The largest factor by which the transform can stretch a length.
  float max_scale() const;
};

class Path {
 public:
  enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

  // Four quarter arcs of the ellipse inscribed in the rectangle.
  static Path ellipse(float x, float y, float w, float h);
  static Path circle(float cx, float cy, float r) { return ellipse(cx - r, cy - r, 2 * r, 2 * r); }
  static Path polygon(const std::vector<PointF>& points);

  bool empty() const { return verbs_.empty(); }
  // False when a coordinate is NaN or infinite: such a path draws nothing.
  bool is_finite() const;
  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<PointF>& points() const { return points_; }

 private:
  std::vector<Verb> verbs_;
  std::vector<PointF> points_;
};

// One flattened contour; `closed` when the path closed it.
struct Polyline {
  std::vector<PointF> points;
  bool closed = false;
};

// Maps the path through the transform and replaces curves by lines no farther than `tolerance`
// (in transformed units) from the curve.
std::vector<Polyline> flatten(const Path& path, const Transform& t, float tolerance);

}  // namespace talvoro::gfx
