#include "os/sim/text_polarity.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace talvoro::os::sim {

namespace {

constexpr int kEdge = 48;                  // a step in grey this large between neighbours is an edge
constexpr std::uint32_t kCell = 4;         // edges are gathered in cells of 4 x 4 pixels
constexpr int kMark = 40;                  // marks differ from the ground's median by this much
constexpr std::uint32_t kGroundCell = 16;  // ground without edges is judged in cells of 16 x 16
constexpr int kDarkGround = 128;

struct Region {
  std::uint32_t x1, y1, x2, y2;  // pixels, right and bottom exclusive
  std::uint64_t area() const { return std::uint64_t{x2 - x1} * (y2 - y1); }
};

// Groups of neighbouring cells that hold an edge, as pixel rectangles grown by one cell.
std::vector<Region> edge_regions(std::span<const std::uint8_t> g, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t cw = (w + kCell - 1) / kCell, ch = (h + kCell - 1) / kCell;
  std::vector<std::uint8_t> busy(std::size_t{cw} * ch, 0);
  for (std::uint32_t y = 0; y + 1 < h; ++y) {
    const std::uint8_t* row = g.data() + std::size_t{y} * w;
    const std::uint8_t* below = row + w;
    for (std::uint32_t x = 0; x + 1 < w; ++x) {
      if (std::abs(row[x + 1] - row[x]) >= kEdge || std::abs(below[x] - row[x]) >= kEdge)
        busy[std::size_t{y / kCell} * cw + x / kCell] = 1;
    }
  }
  std::vector<Region> out;
  std::vector<std::uint32_t> stack;
  for (std::uint32_t start = 0; start < busy.size(); ++start) {
    if (busy[start] != 1) continue;
    busy[start] = 2;
    stack.assign(1, start);
    std::uint32_t cx1 = start % cw, cx2 = cx1, cy1 = start / cw, cy2 = cy1;
    while (!stack.empty()) {
      const std::uint32_t c = stack.back();
      stack.pop_back();
      const std::uint32_t x = c % cw, y = c / cw;
      cx1 = std::min(cx1, x), cx2 = std::max(cx2, x), cy1 = std::min(cy1, y), cy2 = std::max(cy2, y);
      const std::array<std::pair<int, int>, 4> steps{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
      for (auto [dx, dy] : steps) {
        const std::int64_t nx = std::int64_t{x} + dx, ny = std::int64_t{y} + dy;
        if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * cw + static_cast<std::size_t>(nx);
        if (busy[n] == 1) {
          busy[n] = 2;
          stack.push_back(static_cast<std::uint32_t>(n));
        }
      }
    }
    out.push_back(Region{cx1 > 0 ? (cx1 - 1) * kCell : 0, cy1 > 0 ? (cy1 - 1) * kCell : 0,
                         std::min(w, (cx2 + 2) * kCell), std::min(h, (cy2 + 2) * kCell)});
  }
  return out;
}

using Histogram = std::array<std::uint32_t, 256>;

Histogram histogram_of(std::span<const std::uint8_t> g, std::uint32_t w, const Region& r) {
  Histogram histogram{};
  for (std::uint32_t y = r.y1; y < r.y2; ++y) {
    const std::uint8_t* row = g.data() + std::size_t{y} * w;
    for (std::uint32_t x = r.x1; x < r.x2; ++x) ++histogram[row[x]];
  }
  return histogram;
}

int median_in(const Histogram& histogram, std::uint64_t count) {
  std::uint64_t seen = 0;
  int median = 0;
  for (; median < 255; ++median) {
    seen += histogram[median];
    if (seen > count / 2) break;
  }
  return median;
}

int median_of(std::span<const std::uint8_t> g, std::uint32_t w, const Region& r) {
  return median_in(histogram_of(g, w, r), r.area());
}

// The ground is the median grey of the region; its marks are the pixels far from it.
bool light_on_dark(std::span<const std::uint8_t> g, std::uint32_t w, const Region& r) {
  const Histogram histogram = histogram_of(g, w, r);
  const int median = median_in(histogram, r.area());
  std::uint64_t darker = 0, lighter = 0;
  for (int v = 0; v < 256; ++v) {
    if (v < median - kMark) darker += histogram[v];
    if (v > median + kMark) lighter += histogram[v];
  }
  return lighter > darker;
}

}  // namespace

std::vector<std::uint8_t> dark_text_gray(std::span<const std::uint8_t> gray, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<std::uint8_t> out(gray.begin(), gray.end());
  if (width < 2 || height < 2 || gray.size() < std::size_t{width} * height) return out;
  // Ground without marks turns light too: Tesseract takes light patches on a dark page for
  // pictures and reads nothing in them.
  for (std::uint32_t y = 0; y < height; y += kGroundCell) {
    for (std::uint32_t x = 0; x < width; x += kGroundCell) {
      const Region cell{x, y, std::min(width, x + kGroundCell), std::min(height, y + kGroundCell)};
      if (median_of(gray, width, cell) >= kDarkGround) continue;
      for (std::uint32_t yy = cell.y1; yy < cell.y2; ++yy) {
        const std::size_t row = std::size_t{yy} * width;
        for (std::uint32_t xx = cell.x1; xx < cell.x2; ++xx)
          out[row + xx] = static_cast<std::uint8_t>(255 - gray[row + xx]);
      }
    }
  }
  std::vector<Region> regions = edge_regions(gray, width, height);
  // The larger first, so that a region inside another has the last word over its own pixels.
  std::stable_sort(regions.begin(), regions.end(),
                   [](const Region& a, const Region& b) { return a.area() > b.area(); });
  for (const Region& r : regions) {
    const bool invert = light_on_dark(gray, width, r);
    for (std::uint32_t y = r.y1; y < r.y2; ++y) {
      const std::size_t row = std::size_t{y} * width;
      for (std::uint32_t x = r.x1; x < r.x2; ++x)
        out[row + x] = invert ? static_cast<std::uint8_t>(255 - gray[row + x]) : gray[row + x];
    }
  }
  return out;
}

}  // namespace talvoro::os::sim
