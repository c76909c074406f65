#pragma once
// The anti-aliased path rasterizer shared by the painter and the overlays: fill and stroke with a
// transform and an optional 8-bit mask, source-over onto premultiplied RGBA, and picture
// compositing with a scale.

#include <cstdint>
#include <vector>

#include "gfx/path.h"

namespace talvoro::gfx {

// 4 × width × height bytes, red, green, blue, alpha, premultiplied, rows top-down without gaps.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;

  Pixmap() = default;
  Pixmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), data(std::size_t{4} * w * h, 0) {}
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return &data[(std::size_t{y} * width + x) * 4]; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return &data[(std::size_t{y} * width + x) * 4];
  }
};

// One coverage byte per device pixel of the pixmap it clips.
struct Mask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;
};

// A rectangle of device pixels, x0 and y0 inside, x1 and y1 just outside: a clip that is a mask
// of 255 inside it and 0 elsewhere, without the mask's bytes.
struct PixelBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A solid colour: channels 0..1, straight alpha.
struct Paint {
  float r = 0, g = 0, b = 0, a = 1;
  static Paint rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, alpha};
  }
};

enum class LineCap : std::uint8_t { Butt, Round };
enum class LineJoin : std::uint8_t { Miter, Round };

struct StrokeStyle {
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4;
};

// Device pixels of the curve-flattening error.
inline constexpr float kFlattenTolerance = 0.03f;

// Fills the path (closing every contour) with the paint. A path with a non-finite coordinate, or
// a mask of another size than the pixmap, draws nothing.
void fill_path(Pixmap& pm, const Path& path, const Paint& paint, const Transform& t = {},
               const Mask* mask = nullptr, const PixelBox* clip = nullptr);

// Strokes the path: the width is in path units and goes through the transform with the path.
void stroke_path(Pixmap& pm, const Path& path, const Paint& paint, const StrokeStyle& style,
                 const Transform& t = {}, const Mask* mask = nullptr, const PixelBox* clip = nullptr);

// The outline polygons of a stroke, in path units; filled together they give the stroke.
std::vector<std::vector<PointF>> stroke_outline(const Path& path, const StrokeStyle& style, float tolerance);

// Composites a premultiplied picture whose pixel (0, 0) maps through `t` (source pixel units to
// device pixels), bilinear, source-over, times `opacity` (0..1).
void draw_pixmap(Pixmap& pm, const Pixmap& src, const Transform& t, float opacity = 1.0f,
                 const Mask* mask = nullptr);

}  // namespace talvoro::gfx
