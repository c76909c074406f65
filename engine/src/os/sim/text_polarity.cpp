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
// A ground holds, around some pixel of it, this many pixels less one of its own on every side, none
// at its edge (a square of 9 inside it): a fill, not the inside of a thin letter's stroke, while a
// band of 12 pixels between a tile's frame and its picture is ground.
constexpr std::int64_t kGroundDepth = 5;
// Marks this close to their ground are too faint to read.
constexpr int kFaint = 24;
// A run of marks this long and at least kThinLine times as long as the line is thick is a frame, a
// rule or an underline, not a letter's stroke: Tesseract reads an empty button's outline as "О" or
// "ПО" and a tile's frame as "Ги]", which Windows' OCR leaves alone.
constexpr std::uint32_t kLongRun = 24;
constexpr std::uint32_t kThinLine = 8;
// A mark stands on a line where the marks across it are more than this thicker than the line; at
// its ends (as far as the line is thick and this much more) a frame's sides meet it.
constexpr std::uint32_t kStandingMark = 1;
constexpr std::uint32_t kLineEnd = 2;

std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Stretches of neighbouring pixels joined by small steps in grey: per pixel, the index of one pixel
// of its stretch. Runs along a row are joined first, then runs that touch across rows, each pair
// once per stretch of touching.
std::vector<std::uint32_t> flat_stretches(std::span<const std::uint8_t> g, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint32_t> label(n);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    label[row] = static_cast<std::uint32_t>(row);
    for (std::uint32_t x = 1; x < w; ++x) {
      const std::size_t i = row + x;
      label[i] = std::abs(g[i] - g[i - 1]) <= kFlatStep ? label[i - 1] : static_cast<std::uint32_t>(i);
    }
  }
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  for (std::uint32_t y = 1; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    std::uint32_t last_a = 0, last_b = 0;
    bool joined = false;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (std::abs(g[i] - g[i - w]) > kFlatStep) {
        joined = false;
        continue;
      }
      const std::uint32_t a = label[i], b = label[i - w];
      if (joined && a == last_a && b == last_b) continue;
      const std::uint32_t ra = root_of(parent, a), rb = root_of(parent, b);
      if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      last_a = a, last_b = b, joined = true;
    }
  }
  // Pixels of one run share their label, and so their root.
  std::uint32_t run = std::numeric_limits<std::uint32_t>::max(), root = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (label[i] != run) run = label[i], root = root_of(parent, run);
    label[i] = root;
  }
  return label;
}

// Per stretch, whether it is at least `depth` deep: some pixel of it has no pixel of another stretch
// within depth - 1 pixels in any direction (a square of 2 depth - 1 pixels of its own). The
// picture's border is no edge, since a crop may cut a fill.
std::vector<std::uint8_t> deep_stretches(const std::vector<std::uint32_t>& label, std::uint32_t w,
                                         std::uint32_t h, std::int64_t depth) {
  const std::size_t n = label.size();
  // Edge pixels: a neighbour across or down in another stretch.
  std::vector<std::uint8_t> edge(n, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (x + 1 < w && label[i + 1] != label[i]) edge[i] = edge[i + 1] = 1;
      if (y + 1 < h && label[i + w] != label[i]) edge[i] = edge[i + w] = 1;
    }
  }
  // Edge pixels within the radius along each row, then within the radius down each column of that.
  const std::int64_t r = depth - 1;
  std::vector<std::uint16_t> across(n, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    std::uint16_t count = 0;
    for (std::int64_t x = 0; x < std::int64_t{w} + r; ++x) {
      if (x < w) count = static_cast<std::uint16_t>(count + edge[row + static_cast<std::size_t>(x)]);
      if (x - 2 * r - 1 >= 0)
        count = static_cast<std::uint16_t>(count - edge[row + static_cast<std::size_t>(x - 2 * r - 1)]);
      if (x - r >= 0 && x - r < w) across[row + static_cast<std::size_t>(x - r)] = count;
    }
  }
  std::vector<std::uint8_t> ground(n, 0);
  std::vector<std::uint32_t> count(w, 0);  // per column, over the rows of the window
  for (std::int64_t y = 0; y < std::int64_t{h} + r; ++y) {
    if (y < h) {
      const std::uint16_t* add = across.data() + static_cast<std::size_t>(y) * w;
      for (std::uint32_t x = 0; x < w; ++x) count[x] += add[x];
    }
    if (y - 2 * r - 1 >= 0) {
      const std::uint16_t* drop = across.data() + static_cast<std::size_t>(y - 2 * r - 1) * w;
      for (std::uint32_t x = 0; x < w; ++x) count[x] -= drop[x];
    }
    if (y - r < 0 || y - r >= h) continue;
    const std::size_t row = static_cast<std::size_t>(y - r) * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (count[x] == 0) ground[label[row + x]] = 1;
    }
  }
  return ground;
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

// Per pixel, the length of the unbroken run of marks through it across its row and down its
// column; 0 off the marks. Both are counted row by row.
void run_lengths(const std::vector<std::uint8_t>& mark, std::uint32_t w, std::uint32_t h,
                 std::vector<std::uint16_t>& across, std::vector<std::uint16_t>& down) {
  across.assign(mark.size(), 0);
  down.assign(mark.size(), 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (!mark[i]) continue;
      across[i] = static_cast<std::uint16_t>((x > 0 ? across[i - 1] : 0) + 1);
      down[i] = static_cast<std::uint16_t>((y > 0 ? down[i - w] : 0) + 1);
    }
    // The count so far becomes the whole run's length, from each run's end back.
    for (std::uint32_t x = w - 1; x-- > 0;) {
      const std::size_t i = row + x;
      if (mark[i] && mark[i + 1]) across[i] = across[i + 1];
    }
  }
  for (std::uint32_t y = h - 1; y-- > 0;) {
    const std::size_t row = std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (mark[i] && mark[i + w]) down[i] = down[i + w];
    }
  }
}

// Whitens the thin long lines among the marks (pixels not white), judged on the marks as they stood
// before: a run across that is long, much longer than the marks are thick along it, and on which
// nothing stands but at its ends (a frame's sides, or nothing for a rule or an underline), and a
// run down that is long and thin. Letters joined into one run ("TT", "ETT") carry their stems in
// the middle of their bars.
void erase_thin_lines(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> mark(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) mark[i] = out[i] != 255;
  std::vector<std::uint16_t> across, down;
  run_lengths(mark, w, h, across, down);
  std::vector<std::uint16_t> thickness;
  // The run of `length` pixels from `first` by `step`, when the marks along it are thin and stand
  // on it only at its ends.
  auto erase_if_thin = [&](std::size_t first, std::size_t step, std::uint32_t length,
                           const std::vector<std::uint16_t>& other, bool across_row) {
    thickness.clear();
    for (std::uint32_t k = 0; k < length; ++k) thickness.push_back(other[first + k * step]);
    std::nth_element(thickness.begin(), thickness.begin() + thickness.size() / 2, thickness.end());
    const std::uint32_t thick = thickness[thickness.size() / 2];
    if (length < kThinLine * thick) return;
    const std::uint32_t end = thick + kLineEnd;
    for (std::uint32_t k = end; across_row && k + end < length; ++k) {
      if (other[first + k * step] > thick + kStandingMark) return;
    }
    for (std::uint32_t k = 0; k < length; ++k) out[first + k * step] = 255;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (!mark[i]) continue;
      if ((x == 0 || !mark[i - 1]) && across[i] >= kLongRun) erase_if_thin(i, 1, across[i], down, true);
      if ((y == 0 || !mark[i - w]) && down[i] >= kLongRun) erase_if_thin(i, w, down[i], across, false);
    }
  }
}

}  // namespace

namespace {

struct Contact {
  std::uint32_t stretch;
  std::uint64_t count, sum;
};

// The patches of marks: every pixel that is no ground belongs to one, a 4-connected run of such
// pixels, with the grounds it touches (how many neighbour pairs, and their grey).
struct Patches {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> of;  // per pixel, its patch or kNone
  std::vector<std::vector<std::uint32_t>> pixels;
  std::vector<std::vector<Contact>> contacts;
};

Patches find_patches(std::span<const std::uint8_t> g, const std::vector<std::uint32_t>& label,
                     const std::vector<std::uint8_t>& ground, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = g.size();
  Patches p;
  p.of.assign(n, Patches::kNone);
  for (std::size_t start = 0; start < n; ++start) {
    if (ground[label[start]] || p.of[start] != Patches::kNone) continue;
    const auto id = static_cast<std::uint32_t>(p.pixels.size());
    std::vector<std::uint32_t>& patch = p.pixels.emplace_back(1, static_cast<std::uint32_t>(start));
    std::vector<Contact>& contacts = p.contacts.emplace_back();
    p.of[start] = id;
    for (std::size_t head = 0; head < patch.size(); ++head) {
      const std::uint32_t i = patch[head];
      const std::uint32_t x = i % width, y = i / width;
      const std::array<std::int64_t, 4> next{
          x > 0 ? std::int64_t{i} - 1 : -1, x + 1 < width ? std::int64_t{i} + 1 : -1,
          y > 0 ? std::int64_t{i} - width : -1, y + 1 < height ? std::int64_t{i} + width : -1};
      for (std::int64_t signed_j : next) {
        if (signed_j < 0) continue;
        const std::size_t j = static_cast<std::size_t>(signed_j);
        if (ground[label[j]]) {
          auto c = std::find_if(contacts.begin(), contacts.end(),
                                [&](const Contact& k) { return k.stretch == label[j]; });
          if (c == contacts.end()) c = contacts.insert(contacts.end(), Contact{label[j], 0, 0});
          ++c->count;
          c->sum += g[j];
        } else if (p.of[j] == Patches::kNone) {
          p.of[j] = id;
          patch.push_back(static_cast<std::uint32_t>(j));
        }
      }
    }
  }
  return p;
}

}  // namespace

std::vector<std::uint8_t> dark_text_gray(std::span<const std::uint8_t> gray, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<std::uint8_t> out(gray.begin(), gray.end());
  const std::size_t n = std::size_t{width} * height;
  if (width < 2 || height < 2 || gray.size() < n) return out;
  const std::span<const std::uint8_t> g = gray.first(n);
  const std::vector<std::uint32_t> label = flat_stretches(g, width, height);
  const std::vector<std::uint8_t> ground_stretch = deep_stretches(label, width, height, kGroundDepth);
  const Patches patches = find_patches(g, label, ground_stretch, width, height);

  // A ground pixel is its own ground. Every other pixel belongs to a patch of marks, judged against
  // the ground that patch stands on: the one it touches most, which surrounds it (a tile's band
  // stands on the window around the tile, not on the picture the band frames). Light-grey words
  // come out as black as white ones: Windows' OCR reads both.
  const int fallback = median_grey(g);
  for (std::size_t i = 0; i < n; ++i)
    if (ground_stretch[label[i]]) out[i] = 255;
  for (std::size_t k = 0; k < patches.pixels.size(); ++k) {
    const std::vector<Contact>& contacts = patches.contacts[k];
    int base = fallback;
    if (!contacts.empty()) {
      const Contact& most =
          *std::max_element(contacts.begin(), contacts.end(),
                            [](const Contact& a, const Contact& b) { return a.count < b.count; });
      base = static_cast<int>((most.sum + most.count / 2) / most.count);
    }
    int strongest = 0;
    for (std::uint32_t i : patches.pixels[k]) strongest = std::max(strongest, std::abs(g[i] - base));
    for (std::uint32_t i : patches.pixels[k]) {
      const int contrast = std::abs(g[i] - base);
      out[i] = contrast < kFaint ? 255 : static_cast<std::uint8_t>(255 - contrast * 255 / strongest);
    }
  }
  erase_thin_lines(out, width, height);
  return out;
}

}  // namespace talvoro::os::sim
