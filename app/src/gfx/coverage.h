#pragma once
// Exact-area coverage of closed outlines over a box of pixels: every line adds the signed area it
// sweeps to the cells of its rows, and a running sum along each row gives the winding coverage.

#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/path.h"

namespace talvoro::gfx {

class CoverageAccumulator {
 public:
  // The box of whole device pixels [x0, x0 + width) × [y0, y0 + height); outside parts of the
  // outline still count for the pixels inside.
  CoverageAccumulator(int x0, int y0, int width, int height);

  void add_line(PointF a, PointF b);
  // The contour, closed back to its first point.
  void add_contour(const std::vector<PointF>& points);

  int x0() const { return x0_; }
  int y0() const { return y0_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // f(x, y, coverage) for every pixel of the box, row by row, coverage = min(|winding area|, 1).
  template <typename F>
  void for_each(F&& f) const {
    for (int y = 0; y < height_; ++y) {
      const float* row = &cells_[static_cast<std::size_t>(y) * (width_ + 1)];
      float sum = 0;
      for (int x = 0; x < width_; ++x) {
        sum += row[x];
        float c = std::fabs(sum);
        f(x0_ + x, y0_ + y, c > 1 ? 1.0f : c);
      }
    }
  }

  // The raw cells of one row of the box (width + 1 of them), for callers that sum rows themselves.
  const float* row(int y) const { return &cells_[static_cast<std::size_t>(y) * (width_ + 1)]; }

  // Cells are grouped in blocks of kBlock; a block no line touched holds only zeros, so the
  // coverage is the same across it.
  static constexpr int kBlock = 16;
  bool block_touched(int y, int block) const {
    return touched_[static_cast<std::size_t>(y) * blocks_ + block] != 0;
  }

  // The coverage as bytes, width × height, each round(coverage × 255).
  std::vector<std::uint8_t> to_bytes() const;

 private:
  void add_row_piece(int row, float xa, float xb, float d);

  void touch(int row, int cell) { touched_[static_cast<std::size_t>(row) * blocks_ + cell / kBlock] = 1; }

  int x0_, y0_, width_, height_, blocks_;
  std::vector<float> cells_;
  std::vector<std::uint8_t>
      touched_;  // height rows of width + 1 cells; the last takes what lies right of the box
};

}  // namespace talvoro::gfx
