#include "read/id_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/utf.h"
#include "map/freshness.h"
#include "gfx/coverage.h"
#include "gfx/path.h"

namespace talvoro::read {

namespace {

constexpr float kLabelEm = 10.0f;
constexpr std::uint8_t kFrame[3] = {255, 0, 80};
constexpr float kFlatness = 0.05f;
constexpr std::int64_t kHalo = 2;
// The frame's two rings, a pixel of ground between the box and the first: a ring that touches
// the letters reads as part of them ("Thank" as "hank").
constexpr std::int64_t kFrameGap = 1;
constexpr std::int64_t kFrameOut = 2;
constexpr std::int64_t kSideGap = 8;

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

struct Box {
  std::int64_t l = 0, t = 0, r = 0, b = 0;  // r and b are the far edges
  bool meets(const Box& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
};

// The label's pixels at the first place beside the frame of `box` where, halo included, it lies
// in the picture and covers neither another box nor a label placed before: above the frame, below
// it, right of it, left of it; where none is free, above it (inside the corner when there is no
// room above).
std::vector<LabelPixel> placed_label(const gfx::FontFace& face, std::string_view id, const Box& box,
                                     const std::vector<Box>& others, const std::vector<Box>& labels,
                                     const RgbPicture& picture) {
  std::vector<LabelPixel> pixels = label_pixels(face, id, 0, 0);
  Box ink{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
  for (const LabelPixel& p : pixels) {
    if (!(p.coverage > 0)) continue;
    ink = Box{std::min<std::int64_t>(ink.l, p.x), std::min<std::int64_t>(ink.t, p.y),
              std::max<std::int64_t>(ink.r, p.x + 1), std::max<std::int64_t>(ink.b, p.y + 1)};
  }
  if (ink.l >= ink.r) return {};
  // What a label at pen (x, y) covers, its halo included.
  auto cover = [&](std::int64_t x, std::int64_t y) {
    return Box{x + ink.l - kHalo, y + ink.t - kHalo, x + ink.r + kHalo, y + ink.b + kHalo};
  };
  // The frame's outer ring lies kFrameGap + kFrameOut pixels outside the box; a label keeps clear.
  const std::int64_t out = kFrameGap + kFrameOut + 1;
  const std::int64_t above = box.t - out - (ink.b + kHalo), below = box.b + out + kHalo - ink.t;
  // Beside a row, a word's width of ground keeps OCR from reading the id as the row's last word.
  const std::int64_t right = box.r + out + kSideGap + kHalo - ink.l,
                     left = box.l - out - kSideGap - (ink.r + kHalo);
  const std::int64_t top_aligned = box.t - ink.t;
  const std::pair<std::int64_t, std::int64_t> places[] = {
      {box.l, above}, {box.l, below}, {right, top_aligned}, {left, top_aligned}};
  auto clear = [&](const Box& c) {
    if (c.l < 0 || c.t < 0 || c.r > picture.width || c.b > picture.height) return false;
    return std::none_of(others.begin(), others.end(), [&](const Box& o) { return o.meets(c); }) &&
           std::none_of(labels.begin(), labels.end(), [&](const Box& o) { return o.meets(c); });
  };
  std::pair<std::int64_t, std::int64_t> at{box.l + 2, cover(box.l, above).t < 0 ? box.t + 1 : above};
  for (const auto& [x, y] : places) {
    if (!clear(cover(x, y))) continue;
    at = {x, y};
    break;
  }
  for (LabelPixel& p : pixels) {
    p.x += static_cast<std::int32_t>(at.first);
    p.y += static_cast<std::int32_t>(at.second);
  }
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
  std::vector<const map::LiveElement*> drawn;
  std::vector<Box> boxes;
  for (const map::LiveElement& e : elements) {
    if (!e.interactive && e.role != "ocr") continue;
    if (!(e.rect.left <= ox + w && e.rect.top <= oy + h && e.rect.right >= ox && e.rect.bottom >= oy))
      continue;
    drawn.push_back(&e);
    boxes.push_back(Box{e.rect.left - ox, e.rect.top - oy, e.rect.right - ox, e.rect.bottom - oy});
  }
  // The rings lie outside the box, so that they strike no letter of what it frames.
  for (const Box& b : boxes) {
    for (std::int64_t k = kFrameGap + 1; k <= kFrameGap + kFrameOut; ++k)
      ring(picture, b.l - k, b.t - k, b.r - 1 + k, b.b - 1 + k);
  }
  if (!face) return;
  std::vector<Box> labels;
  std::vector<Box> others;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    others.clear();
    for (std::size_t j = 0; j < boxes.size(); ++j) {
      // A container around the box is no text the label would cover.
      const bool around = boxes[j].l <= boxes[i].l && boxes[j].t <= boxes[i].t && boxes[j].r >= boxes[i].r &&
                          boxes[j].b >= boxes[i].b;
      if (j != i && !around) others.push_back(boxes[j]);
    }
    std::vector<LabelPixel> pixels = placed_label(*face, drawn[i]->id, boxes[i], others, labels, picture);
    if (pixels.empty()) continue;
    Box ink{pixels.front().x, pixels.front().y, pixels.front().x + 1, pixels.front().y + 1};
    for (const LabelPixel& p : pixels) {
      if (!(p.coverage > 0)) continue;
      ink = Box{std::min<std::int64_t>(ink.l, p.x), std::min<std::int64_t>(ink.t, p.y),
                std::max<std::int64_t>(ink.r, p.x + 1), std::max<std::int64_t>(ink.b, p.y + 1)};
    }
    labels.push_back(Box{ink.l - kHalo, ink.t - kHalo, ink.r + kHalo, ink.b + kHalo});
    draw_label_pixels(picture, pixels);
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
