#include "read/id_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/utf.h"
#include "map/freshness.h"
#include "ui/gfx/coverage.h"
#include "ui/gfx/path.h"

namespace talvoro::read {

namespace {

constexpr float kLabelEm = 10.0f;
constexpr std::uint8_t kFrame[3] = {255, 0, 80};
constexpr float kFlatness = 0.05f;
constexpr std::int64_t kHalo = 2;

// Halves away from zero, as every channel of a label is rounded.
std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

void put(RgbPicture& p, std::int64_t x, std::int64_t y, const std::uint8_t rgb[3]) {
  std::uint8_t* px = &p.rgb[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 3];
  std::copy(rgb, rgb + 3, px);
}

void ring(RgbPicture& p, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  const std::int64_t w = p.width, h = p.height;
  for (std::int64_t x = std::max<std::int64_t>(l, 0); x <= std::min(r, w - 1); ++x) {
    if (t >= 0 && t < h) put(p, x, t, kFrame);
    if (b >= 0 && b < h) put(p, x, b, kFrame);
  }
  for (std::int64_t y = std::max<std::int64_t>(t, 0); y <= std::min(b, h - 1); ++y) {
    if (l >= 0 && l < w) put(p, l, y, kFrame);
    if (r >= 0 && r < w) put(p, r, y, kFrame);
  }
}

bool inside(const RgbPicture& p, std::int64_t x, std::int64_t y) {
  return x >= 0 && y >= 0 && x < p.width && y < p.height;
}

}  // namespace

std::shared_ptr<const gfx::FontFace> load_label_font() {
  static std::once_flag once;
  static std::shared_ptr<const gfx::FontFace>& font = *new std::shared_ptr<const gfx::FontFace>;
  std::call_once(once, [] {
    const char* names[] = {"arial.ttf"};
    font = gfx::load_font_file(gfx::font_folder(), names);
  });
  return font;
}

std::vector<LabelPixel> label_pixels(const gfx::FontFace& face, std::string_view id, std::int32_t x0,
                                     std::int32_t y0) {
  std::vector<LabelPixel> out;
  const float units = static_cast<float>(face.units_per_em());
  const float ascender = static_cast<float>(face.ascender()),
              descender = static_cast<float>(face.descender());
  const float line = kLabelEm * (ascender - descender) / units;
  const float k = ascender != descender ? line / (ascender - descender) : kLabelEm / units;
  const float baseline = ascender * k;
  float pen = 0;
  for (std::size_t pos = 0; pos < id.size();) {
    const std::uint32_t glyph = face.glyph_index(next_code_point(id, pos));
    gfx::Path path = face.glyph_path(glyph, k, pen, baseline);
    pen += static_cast<float>(face.advance_units(glyph)) * k;
    if (path.empty()) continue;
    std::vector<gfx::Polyline> lines = gfx::flatten(path, gfx::Transform::identity(), kFlatness);
    float minx = std::numeric_limits<float>::infinity(), miny = minx, maxx = -minx, maxy = -minx;
    for (const gfx::Polyline& l : lines) {
      for (gfx::PointF p : l.points) {
        minx = std::min(minx, p.x);
        miny = std::min(miny, p.y);
        maxx = std::max(maxx, p.x);
        maxy = std::max(maxy, p.y);
      }
    }
    if (!(minx <= maxx && miny <= maxy)) continue;
    const int left = static_cast<int>(std::floor(minx)), top = static_cast<int>(std::floor(miny));
    const int width = static_cast<int>(std::ceil(maxx)) - left,
              height = static_cast<int>(std::ceil(maxy)) - top;
    if (width <= 0 || height <= 0) continue;
    gfx::CoverageAccumulator acc(left, top, width, height);
    for (const gfx::Polyline& l : lines) acc.add_contour(l.points);
    acc.for_each([&](int x, int y, float c) { out.push_back(LabelPixel{x0 + x, y0 + y, c}); });
  }
  return out;
}

namespace {

void draw_label_pixels(RgbPicture& picture, const std::vector<LabelPixel>& pixels) {
  for (const LabelPixel& p : pixels) {
    const float a = std::min(p.coverage, 1.0f);
    if (!(a > 0)) continue;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        if (dx * dx + dy * dy > 4) continue;
        const std::int64_t hx = std::int64_t{p.x} + dx, hy = std::int64_t{p.y} + dy;
        if (!inside(picture, hx, hy)) continue;
        std::uint8_t* px =
            &picture.rgb[(static_cast<std::size_t>(hy) * picture.width + static_cast<std::size_t>(hx)) * 3];
        for (int c = 0; c < 3; ++c) px[c] = channel(px[c] * (1.0f - a));
      }
    }
  }
  for (const LabelPixel& p : pixels) {
    const float a = std::min(p.coverage, 1.0f);
    if (!(a > 0) || !inside(picture, p.x, p.y)) continue;
    std::uint8_t* px =
        &picture.rgb[(static_cast<std::size_t>(p.y) * picture.width + static_cast<std::size_t>(p.x)) * 3];
    px[0] = channel(px[0] * (1.0f - a) + 255.0f * a);
    px[1] = channel(px[1] * (1.0f - a) + 255.0f * a);
    px[2] = channel(px[2] * (1.0f - a));
  }
}

// The label's pixels for a box whose picture rectangle starts at (l, t): just above the frame
// when it fits there with its halo, so that it covers nothing the box frames, else in the frame's
// top-left corner.
std::vector<LabelPixel> placed_label(const gfx::FontFace& face, std::string_view id, std::int64_t l,
                                     std::int64_t t) {
  const auto x = static_cast<std::int32_t>(l + 2);
  std::vector<LabelPixel> pixels = label_pixels(face, id, x, 0);
  std::int64_t top = std::numeric_limits<std::int64_t>::max(),
               bottom = std::numeric_limits<std::int64_t>::min();
  for (const LabelPixel& p : pixels) {
    if (!(p.coverage > 0)) continue;
    top = std::min<std::int64_t>(top, p.y);
    bottom = std::max<std::int64_t>(bottom, p.y);
  }
  // The halo reaches 2 pixels beyond the letters; it ends on the row above the frame.
  std::int64_t y = t - 1 - kHalo - bottom;
  if (top > bottom || y + top - kHalo < 0) y = t + 1;
  for (LabelPixel& p : pixels) p.y += static_cast<std::int32_t>(y);
  return pixels;
}

}  // namespace

void draw_id_label(RgbPicture& picture, std::int32_t x, std::int32_t y, std::string_view id,
                   const gfx::FontFace& face) {
  draw_label_pixels(picture, label_pixels(face, id, x, y));
}

void draw_element_ids(RgbPicture& picture, const std::vector<map::LiveElement>& elements,
                      const std::shared_ptr<const gfx::FontFace>& face) {
  const std::int64_t ox = picture.origin_x, oy = picture.origin_y;
  const std::int64_t w = picture.width, h = picture.height;
  for (const map::LiveElement& e : elements) {
    if (!e.interactive && e.role != "ocr") continue;
    if (!(e.rect.left <= ox + w && e.rect.top <= oy + h && e.rect.right >= ox && e.rect.bottom >= oy))
      continue;
    const std::int64_t l = e.rect.left - ox, t = e.rect.top - oy, r = e.rect.right - ox,
                       b = e.rect.bottom - oy;
    ring(picture, l, t, r, b);
    ring(picture, l + 1, t + 1, r - 1, b - 1);
    if (face) draw_label_pixels(picture, placed_label(*face, e.id, l, t));
  }
}

void annotate_element_ids(map::Engine& engine, RgbPicture& picture) {
  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return;
  // The font is loaded with the first label of the process, under the lock as the labels are.
  draw_element_ids(picture, engine.state.info->elements, load_label_font());
}

}  // namespace talvoro::read
