#include "ocr/blocked_mask.h"

#include <algorithm>

namespace talvoro::read {

namespace {

bool empty(const map::MapRect& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

// The parts of `piece` outside `cut`: at most four rectangles.
void subtract(const map::MapRect& piece, const map::MapRect& cut, std::vector<map::MapRect>& out) {
  const map::MapRect overlap{std::max(piece.left, cut.left), std::max(piece.top, cut.top),
                             std::min(piece.right, cut.right), std::min(piece.bottom, cut.bottom)};
  if (empty(overlap)) {
    out.push_back(piece);
    return;
  }
  const map::MapRect parts[4] = {
      {piece.left, piece.top, piece.right, overlap.top},
      {piece.left, overlap.bottom, piece.right, piece.bottom},
      {piece.left, overlap.top, overlap.left, overlap.bottom},
      {overlap.right, overlap.top, piece.right, overlap.bottom},
  };
  for (const map::MapRect& p : parts) {
    if (!empty(p)) out.push_back(p);
  }
}

}  // namespace

std::vector<StackedWindow> stacked_windows(const map::MapPorts& ports) {
  const map::MapPorts& p = ports;
  std::vector<StackedWindow> out;
  if (!p.top_windows) return out;
  for (map::WindowHandle w : p.top_windows()) {
    if (p.is_minimized && p.is_minimized(w)) continue;
    out.push_back(StackedWindow{p.window_bounds(w), p.is_blocked_app(p.window_app_name(w))});
  }
  return out;
}

std::vector<map::MapRect> blocked_window_areas(const std::vector<StackedWindow>& top_first) {
  std::vector<map::MapRect> areas;
  for (std::size_t i = 0; i < top_first.size(); ++i) {
    if (!top_first[i].blocked || empty(top_first[i].frame)) continue;
    std::vector<map::MapRect> pieces{top_first[i].frame};
    for (std::size_t above = 0; above < i && !pieces.empty(); ++above) {
      std::vector<map::MapRect> next;
      for (const map::MapRect& piece : pieces) subtract(piece, top_first[above].frame, next);
      pieces = std::move(next);
    }
    // Windows of blocked applications that overlap each other are painted once.
    for (const map::MapRect& earlier : std::vector<map::MapRect>(areas)) {
      std::vector<map::MapRect> next;
      for (const map::MapRect& piece : pieces) subtract(piece, earlier, next);
      pieces = std::move(next);
    }
    areas.insert(areas.end(), pieces.begin(), pieces.end());
  }
  return areas;
}

bool paint_black(std::span<std::uint8_t> pixels, int bytes_per_pixel, std::uint32_t width,
                 std::uint32_t height, std::int64_t origin_x, std::int64_t origin_y,
                 const std::vector<map::MapRect>& areas) {
  bool painted = false;
  for (const map::MapRect& a : areas) {
    const std::int64_t left = std::max<std::int64_t>(a.left - origin_x, 0);
    const std::int64_t top = std::max<std::int64_t>(a.top - origin_y, 0);
    const std::int64_t right = std::min<std::int64_t>(a.right - origin_x, width);
    const std::int64_t bottom = std::min<std::int64_t>(a.bottom - origin_y, height);
    if (right <= left || bottom <= top) continue;
    painted = true;
    for (std::int64_t y = top; y < bottom; ++y) {
      std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + left) * bytes_per_pixel;
      for (std::int64_t x = left; x < right; ++x, p += bytes_per_pixel) std::fill(p, p + 3, std::uint8_t{0});
    }
  }
  return painted;
}

bool hide_blocked_windows(const map::MapPorts& ports, std::span<std::uint8_t> pixels, int bytes_per_pixel,
                          std::uint32_t width, std::uint32_t height, std::int64_t origin_x,
                          std::int64_t origin_y) {
  return paint_black(pixels, bytes_per_pixel, width, height, origin_x, origin_y,
                     blocked_window_areas(stacked_windows(ports)));
}

}  // namespace talvoro::read
