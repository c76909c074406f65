#include "os/sim/text_polarity.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace talvoro::os::sim {

namespace {

// Neighbours this close in grey belong to one stretch of ground (a fill, a panel, a gradient).
constexpr int kFlatStep = 6;
// A ground holds a square of this many pixels on each side of some pixel: a fill, not the inside
// of a letter's stroke (strokes up to 10 pixels wide), nor a narrow band (a ring of 12 pixels
// between a tile's frame and its picture is ground).
constexpr std::uint16_t kGroundDepth = 5;
// Marks this close to their ground are too faint to read.
constexpr int kFaint = 24;
// A run of marks this long and at least kThinLine times as long as the line is thick is a frame, a
// rule or an underline, not a letter's stroke: Tesseract reads an empty button's outline as "О" or
// "ПО" and a tile's frame as "Ги]", which Windows' OCR leaves alone.
constexpr std::uint32_t kLongRun = 24;
constexpr std::uint32_t kThinLine = 8;

std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void join(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
  a = root_of(parent, a);
  b = root_of(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

// Stretches of neighbouring pixels joined by small steps in grey.
std::vector<std::uint32_t> flat_stretches(std::span<const std::uint8_t> g, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (x + 1 < w && std::abs(g[i + 1] - g[i]) <= kFlatStep)
        join(parent, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1));
      if (y + 1 < h && std::abs(g[i + w] - g[i]) <= kFlatStep)
        join(parent, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + w));
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = root_of(parent, i);
  return parent;
}

// Per pixel, how many pixels of its own stretch surround it in every direction (a chessboard
// distance to the stretch's edge); the picture's border is no edge, since a crop may cut a fill.
std::vector<std::uint16_t> depths(const std::vector<std::uint32_t>& label, std::uint32_t w, std::uint32_t h) {
  constexpr std::uint16_t kFar = std::numeric_limits<std::uint16_t>::max() - 1;
  std::vector<std::uint16_t> d(label.size(), kFar);
  auto differs = [&](std::size_t i, std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    return label[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] != label[i];
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      const std::int64_t sx = x, sy = y;
      if (differs(i, sx - 1, sy) || differs(i, sx + 1, sy) || differs(i, sx, sy - 1) ||
          differs(i, sx, sy + 1))
        d[i] = 0;
    }
  }
  auto relax = [&](std::size_t i, std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const std::uint16_t v = d[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
    if (v + 1 < d[i]) d[i] = static_cast<std::uint16_t>(v + 1);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      const std::int64_t sx = x, sy = y;
      relax(i, sx - 1, sy - 1), relax(i, sx, sy - 1), relax(i, sx + 1, sy - 1), relax(i, sx - 1, sy);
    }
  }
  for (std::uint32_t y = h; y-- > 0;) {
    for (std::uint32_t x = w; x-- > 0;) {
      const std::size_t i = std::size_t{y} * w + x;
      const std::int64_t sx = x, sy = y;
      relax(i, sx + 1, sy + 1), relax(i, sx, sy + 1), relax(i, sx - 1, sy + 1), relax(i, sx + 1, sy);
    }
  }
  return d;
}

int median_grey(std::span<const std::uint8_t> g) {
  std::array<std::uint64_t, 256> histogram{};
  for (std::uint8_t v : g) ++histogram[v];
  std::uint64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen > g.size() / 2) return v;
  }
  return 255;
}

// Per pixel, the length of the unbroken run of marks through it along one direction (`step` 1 for
// rows, the width for columns); 0 off the marks.
std::vector<std::uint32_t> run_lengths(const std::vector<std::uint8_t>& mark, std::uint32_t lines,
                                       std::uint32_t length, std::size_t line_step, std::size_t step) {
  std::vector<std::uint32_t> runs(mark.size(), 0);
  for (std::uint32_t l = 0; l < lines; ++l) {
    const std::size_t first = l * line_step;
    for (std::uint32_t k = 0; k < length;) {
      if (!mark[first + k * step]) {
        ++k;
        continue;
      }
      std::uint32_t end = k;
      while (end < length && mark[first + end * step]) ++end;
      for (std::uint32_t r = k; r < end; ++r) runs[first + r * step] = end - k;
      k = end;
    }
  }
  return runs;
}

// Whitens the thin long lines among the marks (pixels not white), judged on the marks as they stood
// before: a run across that is long and much longer than the marks are tall along it, and the same
// down.
void erase_thin_lines(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> mark(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) mark[i] = out[i] != 255;
  const std::vector<std::uint32_t> across = run_lengths(mark, h, w, w, 1);
  const std::vector<std::uint32_t> down = run_lengths(mark, w, h, 1, w);
  std::vector<std::uint32_t> thickness;
  auto erase = [&](std::size_t first, std::size_t step, std::uint32_t count,
                   const std::vector<std::uint32_t>& along, const std::vector<std::uint32_t>& other) {
    for (std::uint32_t k = 0; k < count;) {
      const std::size_t i = first + k * step;
      const std::uint32_t run = along[i];
      if (run == 0) {
        ++k;
        continue;
      }
      if (run >= kLongRun) {
        thickness.clear();
        for (std::uint32_t r = k; r < k + run; ++r) thickness.push_back(other[first + r * step]);
        std::nth_element(thickness.begin(), thickness.begin() + thickness.size() / 2, thickness.end());
        if (run >= kThinLine * thickness[thickness.size() / 2]) {
          for (std::uint32_t r = k; r < k + run; ++r) out[first + r * step] = 255;
        }
      }
      k += run;
    }
  };
  for (std::uint32_t y = 0; y < h; ++y) erase(std::size_t{y} * w, 1, w, across, down);
  for (std::uint32_t x = 0; x < w; ++x) erase(x, w, h, down, across);
}

}  // namespace

std::vector<std::uint8_t> dark_text_gray(std::span<const std::uint8_t> gray, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<std::uint8_t> out(gray.begin(), gray.end());
  const std::size_t n = std::size_t{width} * height;
  if (width < 2 || height < 2 || gray.size() < n) return out;
  const std::span<const std::uint8_t> g = gray.first(n);
  const std::vector<std::uint32_t> label = flat_stretches(g, width, height);
  const std::vector<std::uint16_t> depth = depths(label, width, height);
  std::vector<std::uint8_t> ground_stretch(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (depth[i] >= kGroundDepth) ground_stretch[label[i]] = 1;
  }

  // A ground pixel is its own ground. Every other pixel belongs to a patch of marks, judged against
  // the ground that patch stands on: the one it touches most, which surrounds it (a tile's band
  // stands on the window around the tile, not on the picture the band frames). Light-grey words
  // come out as black as white ones: Windows' OCR reads both.
  const int fallback = median_grey(g);
  constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> seen(n, kUnseen);
  std::vector<std::uint32_t> patch;
  struct Contact {
    std::uint32_t stretch;
    std::uint64_t count, sum;
  };
  std::vector<Contact> contacts;
  for (std::size_t start = 0; start < n; ++start) {
    if (ground_stretch[label[start]]) {
      out[start] = 255;
      continue;
    }
    if (seen[start] != kUnseen) continue;
    patch.assign(1, static_cast<std::uint32_t>(start));
    seen[start] = static_cast<std::uint32_t>(start);
    contacts.clear();
    for (std::size_t head = 0; head < patch.size(); ++head) {
      const std::uint32_t i = patch[head];
      const std::uint32_t x = i % width, y = i / width;
      const std::array<std::int64_t, 4> next{
          x > 0 ? std::int64_t{i} - 1 : -1, x + 1 < width ? std::int64_t{i} + 1 : -1,
          y > 0 ? std::int64_t{i} - width : -1, y + 1 < height ? std::int64_t{i} + width : -1};
      for (std::int64_t signed_j : next) {
        if (signed_j < 0) continue;
        const std::size_t j = static_cast<std::size_t>(signed_j);
        if (ground_stretch[label[j]]) {
          auto c = std::find_if(contacts.begin(), contacts.end(),
                                [&](const Contact& k) { return k.stretch == label[j]; });
          if (c == contacts.end()) c = contacts.insert(contacts.end(), Contact{label[j], 0, 0});
          ++c->count;
          c->sum += g[j];
        } else if (seen[j] == kUnseen) {
          seen[j] = static_cast<std::uint32_t>(start);
          patch.push_back(static_cast<std::uint32_t>(j));
        }
      }
    }
    int base = fallback;
    if (!contacts.empty()) {
      const Contact& most =
          *std::max_element(contacts.begin(), contacts.end(),
                            [](const Contact& a, const Contact& b) { return a.count < b.count; });
      base = static_cast<int>((most.sum + most.count / 2) / most.count);
    }
    int strongest = 0;
    for (std::uint32_t i : patch) strongest = std::max(strongest, std::abs(g[i] - base));
    for (std::uint32_t i : patch) {
      const int contrast = std::abs(g[i] - base);
      out[i] = contrast < kFaint ? 255 : static_cast<std::uint8_t>(255 - contrast * 255 / strongest);
    }
  }
  erase_thin_lines(out, width, height);
  return out;
}

}  // namespace talvoro::os::sim
