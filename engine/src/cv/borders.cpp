#include "cv/borders.h"

#include <algorithm>

namespace talvoro::cv {

namespace {

// Cell marks of the working copy: background, foreground not yet on a border, on a border, and
// on a border with background to its right.
constexpr std::uint8_t kBackground = 0;
constexpr std::uint8_t kUnvisited = 1;
constexpr std::uint8_t kMarked = 2;
constexpr std::uint8_t kMarkedRight = 3;

// Directions counterclockwise on screen, starting east: E, NE, N, NW, W, SW, S, SE.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr int kEast = 0;
constexpr int kWest = 4;

}  // namespace

std::optional<std::vector<BorderBounds>> trace_borders(FramedMap& map, std::size_t width, std::size_t height,
                                                       double limit) {
  std::vector<BorderBounds> borders;
  const std::size_t pw = map.stride;
  const std::size_t ph = height + 2;
  std::vector<std::uint8_t>& f = map.cells;
  static_assert(kUnvisited == 1, "the dilated map marks its foreground with 1");
  std::ptrdiff_t offset[8];
  for (int d = 0; d < 8; ++d) offset[d] = kDy[d] * static_cast<std::ptrdiff_t>(pw) + kDx[d];

  for (std::size_t row = 1; row + 1 < ph; ++row) {
    for (std::size_t col = 1; col + 1 < pw; ++col) {
      const std::size_t start = row * pw + col;
      const std::uint8_t v = f[start];
      if (v == kBackground) continue;
      int from;  // direction of the background neighbour the border starts against
      if (v == kUnvisited && f[start - 1] == kBackground) {
        from = kWest;  // outer border
      } else if (v != kMarkedRight && f[start + 1] == kBackground) {
        from = kEast;  // hole border
      } else {
        continue;
      }
      if (static_cast<double>(borders.size() + 1) > limit) return std::nullopt;

      int x = static_cast<int>(col) - 1;
      int y = static_cast<int>(row) - 1;
      BorderBounds b{x, y, x, y};
      // The first foreground neighbour clockwise from the starting background neighbour.
      int first = -1;
      for (int k = 0; k < 8; ++k) {
        const int d = (from - k) & 7;
        if (f[start + offset[d]] != kBackground) {
          first = d;
          break;
        }
      }
      if (first < 0) {
        f[start] = kMarkedRight;  // a single isolated pixel
        borders.push_back(b);
        continue;
      }
      const std::size_t second = start + offset[first];
      std::size_t here = start;
      int back = first;  // direction from `here` to the previous border pixel
      for (;;) {
        bool east_background_seen = false;
        int next = back;
        for (int k = 1; k <= 8; ++k) {
          const int d = (back + k) & 7;
          if (f[here + offset[d]] != kBackground) {
            next = d;
            break;
          }
          if (d == kEast) east_background_seen = true;
        }
        if (east_background_seen) {
          f[here] = kMarkedRight;
        } else if (f[here] == kUnvisited) {
          f[here] = kMarked;
        }
        b.min_x = std::min(b.min_x, x);
        b.max_x = std::max(b.max_x, x);
        b.min_y = std::min(b.min_y, y);
        b.max_y = std::max(b.max_y, y);
        const std::size_t ahead = here + offset[next];
        if (ahead == start && here == second) break;
        x += kDx[next];
        y += kDy[next];
        here = ahead;
        back = (next + 4) & 7;
      }
      borders.push_back(b);
    }
  }
  return borders;
}

}  // namespace talvoro::cv
