#include "ocr/overlay_mask.h"

#include <algorithm>
#include <cmath>

#include "ocr/blocked_mask.h"

namespace talvoro::read {

namespace {

// Below this much of what lies beneath still showing, a pixel is painted over rather than
// recovered: the rounding of the screen's blend grows too large when it is taken back.
constexpr unsigned kLeastSeeThrough = 64;

// Takes the overlays' colours back out of the pixels they tint, and marks with 1 the pixels they
// cover (almost) whole, for painting over.
std::vector<std::uint8_t> take_out_overlays(std::span<std::uint8_t> pixels, std::size_t bpp,
                                            std::uint32_t width, std::uint32_t height, std::int64_t ox,
                                            std::int64_t oy, const std::vector<PlacedOverlay>& overlays,
                                            bool& any) {
  std::vector<std::uint8_t> cover;
  for (const PlacedOverlay& o : overlays) {
    const capture::OverlayFootprint& f = *o.footprint;
    const std::int64_t left = std::max<std::int64_t>(o.rect.left, ox);
    const std::int64_t top = std::max<std::int64_t>(o.rect.top, oy);
    const std::int64_t right = std::min<std::int64_t>({o.rect.right, o.rect.left + f.width, ox + width});
    const std::int64_t bottom = std::min<std::int64_t>({o.rect.bottom, o.rect.top + f.height, oy + height});
    for (std::int64_t y = top; y < bottom; ++y) {
      for (std::int64_t x = left; x < right; ++x) {
        const auto at = static_cast<std::size_t>((y - o.rect.top) * f.width + (x - o.rect.left));
        const unsigned through = capture::see_through(f, at);
        if (through == 255) continue;
        any = true;
        const auto here = static_cast<std::size_t>((y - oy) * width + (x - ox));
        if (through < kLeastSeeThrough) {
          if (cover.empty()) cover.assign(std::size_t{width} * height, 0);
          cover[here] = 1;
          continue;
        }
        std::uint8_t* p = pixels.data() + here * bpp;
        for (std::size_t c = 0; c < 3; ++c) {
          const double below = (p[c] * 255.0 - double(f.bgra[at * 4 + c]) * f.opacity) / through;
          p[c] = static_cast<std::uint8_t>(std::clamp(std::lround(below), 0L, 255L));
        }
      }
    }
  }
  return cover;
}

}  // namespace

std::vector<PlacedOverlay> placed_overlays() {
  std::vector<PlacedOverlay> out;
  for (std::shared_ptr<const capture::OverlayFootprint>& f : capture::shared_overlays()) {
    if (!os::is_window_visible(f->window)) continue;
    std::optional<os::Rect> r = os::window_rect(f->window);
    if (!r) continue;
    out.push_back(PlacedOverlay{map::MapRect{r->left, r->top, r->right, r->bottom}, std::move(f)});
  }
  return out;
}

bool paint_out_overlays(std::span<std::uint8_t> pixels, int bytes_per_pixel, std::uint32_t width,
                        std::uint32_t height, std::int64_t origin_x, std::int64_t origin_y,
                        const std::vector<PlacedOverlay>& overlays) {
  bool any = false;
  const std::size_t bpp = static_cast<std::size_t>(bytes_per_pixel);
  const std::vector<std::uint8_t> cover =
      take_out_overlays(pixels, bpp, width, height, origin_x, origin_y, overlays, any);
  if (cover.empty()) return any;
  auto at = [&](std::size_t x, std::size_t y) { return pixels.data() + (y * width + x) * bpp; };
  std::vector<std::uint8_t> whole_row(height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row_cover = cover.data() + y * width;
    std::size_t x = 0;
    while (x < width) {
      if (!row_cover[x]) {
        ++x;
        continue;
      }
      const std::size_t start = x;
      while (x < width && row_cover[x]) ++x;
      if (start == 0 && x == width) {
        whole_row[y] = 1;
        break;
      }
      const std::uint8_t* l = start > 0 ? at(start - 1, y) : nullptr;
      const std::uint8_t* r = x < width ? at(x, y) : nullptr;
      const double span = static_cast<double>(x - start + 1);
      for (std::size_t i = start; i < x; ++i) {
        std::uint8_t* p = at(i, y);
        const double t = static_cast<double>(i - start + 1) / span;
        for (std::size_t c = 0; c < 3; ++c) {
          const double v = l && r ? l[c] * (1.0 - t) + r[c] * t : (l ? l[c] : r[c]);
          p[c] = static_cast<std::uint8_t>(std::lround(v));
        }
      }
    }
  }
  // Rows covered whole take the nearest row that is not, above first; with none at all, black.
  for (std::size_t y = 0; y < height; ++y) {
    if (!whole_row[y]) continue;
    std::optional<std::size_t> from;
    for (std::size_t d = 1; d < height && !from; ++d) {
      if (y >= d && !whole_row[y - d])
        from = y - d;
      else if (y + d < height && !whole_row[y + d])
        from = y + d;
    }
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = at(x, y);
      for (std::size_t c = 0; c < 3; ++c) p[c] = from ? at(x, *from)[c] : 0;
    }
  }
  return true;
}

void hide_for_reading(const map::MapPorts& ports, std::span<std::uint8_t> pixels, int bytes_per_pixel,
                      std::uint32_t width, std::uint32_t height, std::int64_t origin_x,
                      std::int64_t origin_y) {
  hide_blocked_windows(ports, pixels, bytes_per_pixel, width, height, origin_x, origin_y);
  const std::vector<PlacedOverlay> overlays = placed_overlays();
  if (!overlays.empty())
    paint_out_overlays(pixels, bytes_per_pixel, width, height, origin_x, origin_y, overlays);
}

}  // namespace talvoro::read
