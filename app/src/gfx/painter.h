#pragma once
// The software drawing surface of the window, the status panel, the offscreen renders and the
// program mark: logical pixels in, premultiplied RGBA device pixels out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/fonts.h"
#include "gfx/raster.h"

namespace talvoro::gfx {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// A painter colour: red in bits 0-7, green 8-15, blue 16-23; the top byte is ignored.
using Color = std::uint32_t;

// 0xRRGGBB as written in the design to a painter colour (red and blue swapped).
constexpr Color rgb(std::uint32_t rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

// One text or named icon a painter drew, for tests that read a frame back; logical window
// coordinates, the vertical offset applied.
struct DrawnItem {
  std::string text;  // the text, or the icon's name
  bool icon = false;
  float x = 0, y = 0;
  FontKind kind = FontKind::Regular;
  float size = 0;
  Color color = 0;
};

// The closed rounded rectangle of the painter, the radius limited to half the width and height.
Path round_rect_path(const Rect& r, float radius);

class Painter {
 public:
  Painter(std::uint32_t width, std::uint32_t height, float scale);

  std::uint32_t width() const { return pixmap_.width; }
  std::uint32_t height() const { return pixmap_.height; }
  float scale() const { return scale_; }
  float offset_y() const { return offset_y_; }
  void set_offset_y(float v) { offset_y_ = v; }

  // Premultiplied red, green, blue, alpha, rows top-down.
  const std::vector<std::uint8_t>& pixels() const { return pixmap_.data; }
  Pixmap& pixmap() { return pixmap_; }
  const Pixmap& pixmap() const { return pixmap_; }
  const std::vector<Rect>& clip_stack() const { return clip_stack_; }
  // The clip as a mask of the picture's size; none without a clip.
  const Mask* clip_mask() const;
  // Logical to device, with the vertical offset.
  Transform transform() const { return {scale_, 0, 0, scale_, 0, offset_y_ * scale_}; }

  void fill_rect(const Rect& r, Color c);
  void fill_round_rect(const Rect& r, float radius, Color c, std::uint8_t opacity);
  // The opaque rounded rectangle where a surface inset by `side` on every side, drawn next with
  // its corners rounded as much less, does not cover it: the rows of the corners and the two
  // sides between them (the whole rectangle where it cannot be split).
  void fill_round_rect_rim(const Rect& r, float radius, Color c, float side);
  void stroke_round_rect(const Rect& r, float radius, Color c, float width);
  void stroke_oval(const Rect& r, Color c, float width);
  void fill_circle(float cx, float cy, float radius, Color c);
  void stroke_arc(float cx, float cy, float radius, float start_deg, float end_deg, Color c,
                  std::uint8_t opacity, float width);
  void stroke_polyline(const std::vector<PointF>& points, Color c, std::uint8_t opacity, float width);
  void fill_polygon(const std::vector<PointF>& points, Color c);
  void fill_path(const Path& path, Color c, std::uint8_t opacity);
  void stroke_path(const Path& path, Color c, std::uint8_t opacity, float width);
  // One line of text with its top-left at (x, y); returns its advance in logical pixels.
  float draw_text(float x, float y, FontKind kind, float size, std::string_view text, Color c);

  // While a log is set, every text and icon drawn is noted in it (tests).
  void record_drawing(std::vector<DrawnItem>* log) { log_ = log; }
  void note_icon(std::string_view name, float x, float y, float size, Color c);

  void push_clip(const Rect& r);
  void pop_clip();
  void apply_clip();

 private:
  // An opaque fill of a rectangle whose device corners are whole pixels; false for any other.
  bool fill_whole_pixels(float x, float y, float w, float h, Color c);
  bool fill_round_rect_in_bands(const Rect& r, float radius, Color c, std::optional<float> side);

  Pixmap pixmap_;
  std::vector<Rect> clip_stack_;
  struct MaskBox {
    std::int64_t xa = 0, xb = 0, ya = 0, yb = 0;
  };
  // The clip's rectangle in whole device pixels, inside the picture.
  MaskBox clip_box() const;
  std::optional<PixelBox> clip_pixels() const;
  Rect clip_rect_;
  bool clipped_ = false;
  mutable bool mask_ready_ = false;
  mutable Mask mask_;
  mutable MaskBox mask_box_;
  float scale_;
  float offset_y_ = 0;
  std::vector<DrawnItem>* log_ = nullptr;
};

}  // namespace talvoro::gfx
