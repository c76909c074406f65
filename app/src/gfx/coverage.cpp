#include "gfx/coverage.h"

#include <algorithm>

namespace talvoro::gfx {

namespace {

// floor for the in-range values of the hot loops (std::floor is a library call on baseline x86-64).
inline int floor_int(float v) {
  int i = static_cast<int>(v);
  return v < static_cast<float>(i) ? i - 1 : i;
}

inline int ceil_int(float v) {
  int i = static_cast<int>(v);
  return v > static_cast<float>(i) ? i + 1 : i;
}

}  // namespace

CoverageAccumulator::CoverageAccumulator(int x0, int y0, int width, int height)
    : x0_(x0),
      y0_(y0),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      blocks_(width_ / kBlock + 1),
      cells_(static_cast<std::size_t>(width_ + 1) * height_, 0.0f),
      touched_(static_cast<std::size_t>(blocks_) * height_, 0) {}

void CoverageAccumulator::add_contour(const std::vector<PointF>& points) {
  if (points.size() < 2) return;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) add_line(points[i], points[i + 1]);
  add_line(points.back(), points.front());
}

void CoverageAccumulator::add_line(PointF a, PointF b) {
  float ax = a.x - x0_, ay = a.y - y0_, bx = b.x - x0_, by = b.y - y0_;
  if (ay == by || width_ == 0 || height_ == 0) return;
  float dir = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    dir = -1;
  }
  if (by <= 0 || ay >= height_) return;
  float dxdy = (bx - ax) / (by - ay);
  int r0 = std::max(0, ay < 0 ? 0 : floor_int(ay));
  int r1 = by > height_ ? height_ : ceil_int(by);
  for (int r = r0; r < r1; ++r) {
    float ya = std::max(ay, static_cast<float>(r));
    float yb = std::min(by, static_cast<float>(r + 1));
    if (yb <= ya) continue;
    float xa = ax + (ya - ay) * dxdy;
    float xb = ax + (yb - ay) * dxdy;
    add_row_piece(r, xa, xb, (yb - ya) * dir);
  }
}

// A piece of a line inside one row, from x = xa to xb, with signed height d. Within one column c
// the pixel gets the part of d right of the piece, d·(1 − m) for a mean offset m, and every pixel
// right of c gets all of d: the cell after c holds the rest, d·m.
void CoverageAccumulator::add_row_piece(int row, float xa, float xb, float d) {
  float* cell = &cells_[static_cast<std::size_t>(row) * (width_ + 1)];
  float lo = std::min(xa, xb), hi = std::max(xa, xb);
  float w = static_cast<float>(width_);
  if (hi <= 0) {
    cell[0] += d;
    touch(row, 0);
    return;
  }
  if (lo >= w) return;
  if (hi - lo < 1e-6f) {
    if (lo < 0) {
      cell[0] += d;
      touch(row, 0);
      return;
    }
    int c = floor_int(lo);
    float m = lo - c;
    cell[c] += d * (1 - m);
    cell[c + 1] += d * m;
    touch(row, c);
    touch(row, c + 1);
    return;
  }
  float per_x = d / (hi - lo);
  float x = lo;
  if (x < 0) {
    cell[0] += -x * per_x;
    touch(row, 0);
    x = 0;
  }
  float end = std::min(hi, w);
  if (x < end) {
    touch(row, static_cast<int>(x));
    touch(row, std::min(static_cast<int>(end) + 1, width_));
    for (int b = static_cast<int>(x) / kBlock + 1; b < std::min(static_cast<int>(end) + 1, width_) / kBlock;
         ++b)
      touched_[static_cast<std::size_t>(row) * blocks_ + b] = 1;
  }
  while (x < end) {
    int c = floor_int(x);
    float nx = std::min(end, static_cast<float>(c + 1));
    float part = (nx - x) * per_x;
    float m = (x + nx) * 0.5f - c;
    cell[c] += part * (1 - m);
    cell[c + 1] += part * m;
    x = nx;
  }
}

std::vector<std::uint8_t> CoverageAccumulator::to_bytes() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_);
  for_each([&](int x, int y, float c) {
    out[static_cast<std::size_t>(y - y0_) * width_ + (x - x0_)] =
        static_cast<std::uint8_t>(std::lround(c * 255.0f));
  });
  return out;
}

}  // namespace talvoro::gfx
