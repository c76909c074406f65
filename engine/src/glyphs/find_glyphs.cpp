/*
 * Turns the picture gray, takes the median of its inner area as the background and marks pixels
 * far enough from it as ink. Touching ink pixels are joined into components, and those of
 * plausible size and position are taken as one character each, from left to right, and scored
 * against the templates. Labels go through two stages, provisional union-find numbers and then
 * dense final ones, and the per-glyph masks rely on the final ones. A failed check at any stage
 * returns the empty text.
 */
#include "glyphs/find_glyphs.h"

#include <immintrin.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "cv/gray.h"
#include "glyphs/glyph_templates.h"

namespace talvoro::glyphs {

namespace {

constexpr std::size_t kLeastMargin = 3;
constexpr double kInkContrast = 70.0;   // gray levels away from the background
constexpr std::int64_t kLeastArea = 3;  // blobs of this many pixels or fewer are noise
constexpr double kMiddleFrom = 0.15;    // a glyph's centroid lies inside this band
constexpr double kMiddleTo = 0.85;
constexpr double kLeastHeight = 0.25;  // of the inner height
constexpr std::size_t kMostGlyphs = 4;
constexpr double kHeightSpread = 1.6;  // the tallest glyph against the lowest
constexpr double kAspectWeight = 0.3;
constexpr double kLeastScore = 0.6;

struct Component {
  std::uint32_t label = 0;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t area = 0;
  double sum_x = 0, sum_y = 0;
  std::int64_t height() const { return bottom - top + 1; }
};

// Follows parents to the root, the entry that is its own parent, and makes visited entries skip a
// step so later walks are shorter. Merges attach larger roots to smaller ones, so links run
// downward and cannot form a cycle.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Counts gray levels instead of sorting; an even count averages the two middle pixels, so with n =
// 4 those at positions 1 and 2. The caller makes sure the inner area is not empty.
double median_level(const std::vector<std::uint8_t>& gray, std::size_t width, std::size_t margin,
                    std::size_t inner_w, std::size_t inner_h) {
  std::size_t counts[256] = {};
  for (std::size_t y = 0; y < inner_h; ++y) {
    const std::uint8_t* row = &gray[(y + margin) * width + margin];
    for (std::size_t x = 0; x < inner_w; ++x) ++counts[row[x]];
  }
  const std::size_t n = inner_w * inner_h;
  // The value at sorted position k (0-based).
  auto at = [&](std::size_t k) {
    std::size_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += counts[v];
      if (seen > k) return static_cast<double>(v);
    }
    return 255.0;
  };
  if (n % 2 == 1) return at(n / 2);
  return (at(n / 2 - 1) + at(n / 2)) / 2.0;
}

// Summed in single precision, sixteen products at a time in four sums of four lanes.
float dot(const float* a, const float* b) {
  // 28 x 28 is 784, or 49 groups of sixteen, so the loop leaves no remainder to add separately.
  static_assert(kGlyphValues % 16 == 0);
  __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  for (std::size_t i = 0; i < kGlyphValues; i += 16) {
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(a + i + 8), _mm_loadu_ps(b + i + 8)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(a + i + 12), _mm_loadu_ps(b + i + 12)));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

std::string find_glyphs(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height) {
  // Zero sizes are ruled out before the division by width; dividing the buffer size, rather than
  // multiplying the sides, cannot overflow.
  if (width == 0 || height == 0 || pixels.size() / 4 / width < height) return {};
  const std::vector<std::uint8_t> gray = cv::to_gray(pixels, width, height);
  const std::size_t margin = std::max(kLeastMargin, std::min(width, height) / 6);
  // The sizes are unsigned, so a margin that eats the whole picture must stop here, before the
  // subtractions wrap round. A 60 x 30 picture has margin 5 and an inner area of 50 x 20.
  if (2 * margin >= height || 2 * margin >= width) return {};
  const std::size_t w = width - 2 * margin;
  const std::size_t h = height - 2 * margin;
  const double background = median_level(gray, width, margin, w, h);

  // Provisional labels with a union-find table; index 0 is the background.
  std::vector<std::uint32_t> labels(w * h, 0);
  std::vector<std::uint32_t> parent = {0};
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = &gray[(y + margin) * width + margin];
    for (std::size_t x = 0; x < w; ++x) {
      if (!(std::abs(static_cast<double>(row[x]) - background) > kInkContrast)) continue;
      std::uint32_t near[4];
      std::size_t count = 0;
      // Only the left pixel and the three above can have labels yet; counting the diagonals makes
      // strokes that touch at a corner one component.
      if (x > 0 && labels[y * w + x - 1]) near[count++] = labels[y * w + x - 1];
      if (y > 0) {
        if (x > 0 && labels[(y - 1) * w + x - 1]) near[count++] = labels[(y - 1) * w + x - 1];
        if (labels[(y - 1) * w + x]) near[count++] = labels[(y - 1) * w + x];
        if (x + 1 < w && labels[(y - 1) * w + x + 1]) near[count++] = labels[(y - 1) * w + x + 1];
      }
      if (count == 0) {
        const auto fresh = static_cast<std::uint32_t>(parent.size());
        parent.push_back(fresh);
        labels[y * w + x] = fresh;
        continue;
      }
      // Joins all the neighbours' groups under the smallest root: when the arms of a U, labelled 1
      // and 2, meet at the bottom, parent[2] becomes 1.
      std::uint32_t smallest = find_root(parent, near[0]);
      for (std::size_t k = 1; k < count; ++k) smallest = std::min(smallest, find_root(parent, near[k]));
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t r = find_root(parent, near[k]);
        if (r != smallest) parent[r] = smallest;
      }
      labels[y * w + x] = smallest;
    }
  }
  if (parent.size() == 1) return {};

  // Final numbers in the order a scan over 2 x 2 blocks first meets each component.
  std::vector<std::uint32_t> number(parent.size(), 0);
  std::uint32_t numbered = 0;
  for (std::size_t by = 0; by < h; by += 2) {
    for (std::size_t bx = 0; bx < w; bx += 2) {
      for (std::size_t y = by; y < std::min(by + 2, h); ++y) {
        for (std::size_t x = bx; x < std::min(bx + 2, w); ++x) {
          const std::uint32_t l = labels[y * w + x];
          if (l == 0) continue;
          const std::uint32_t r = find_root(parent, l);
          // Zero means the root has no number yet. This order also settles ties in the stable sort
          // below, where two glyphs start at the same column.
          if (number[r] == 0) number[r] = ++numbered;
        }
      }
    }
  }
  std::vector<Component> components(numbered);
  for (std::uint32_t i = 0; i < numbered; ++i) components[i].label = i + 1;
  std::vector<bool> seen(numbered, false);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t& l = labels[y * w + x];
      if (l == 0) continue;
      l = number[find_root(parent, l)];
      Component& c = components[l - 1];
      const auto xi = static_cast<std::int64_t>(x), yi = static_cast<std::int64_t>(y);
      // The first pixel sets the box, since the zeros it starts with would hold left and top at 0.
      if (!seen[l - 1]) {
        seen[l - 1] = true;
        c.left = c.right = xi;
        c.top = c.bottom = yi;
      }
      c.left = std::min(c.left, xi);
      c.right = std::max(c.right, xi);
      c.top = std::min(c.top, yi);
      c.bottom = std::max(c.bottom, yi);
      ++c.area;
      c.sum_x += static_cast<double>(x);
      c.sum_y += static_cast<double>(y);
    }
  }

  const double wd = static_cast<double>(w), hd = static_cast<double>(h);
  std::vector<Component> glyphs;
  for (const Component& c : components) {
    if (c.area <= kLeastArea) continue;
    const double cx = c.sum_x / static_cast<double>(c.area);
    const double cy = c.sum_y / static_cast<double>(c.area);
    if (cx < kMiddleFrom * wd || cx > kMiddleTo * wd || cy < kMiddleFrom * hd || cy > kMiddleTo * hd)
      continue;
    if (static_cast<double>(c.height()) < kLeastHeight * hd) continue;
    glyphs.push_back(c);
  }
  if (glyphs.empty() || glyphs.size() > kMostGlyphs) return {};
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const Component& a, const Component& b) { return a.left < b.left; });
  std::int64_t lowest = glyphs[0].height(), tallest = glyphs[0].height();
  for (const Component& c : glyphs) {
    lowest = std::min(lowest, c.height());
    tallest = std::max(tallest, c.height());
  }
  // Heights 10 and 16 pass, 10 and 17 do not.
  if (static_cast<double>(lowest) * kHeightSpread < static_cast<double>(tallest)) return {};

  const std::vector<GlyphTemplate>& templates = glyph_templates();
  if (templates.empty()) return {};
  std::string text;
  std::vector<std::uint8_t> mask(w * h);
  for (const Component& c : glyphs) {
    // Selecting by label rather than by box keeps out a neighbour whose box overlaps.
    for (std::size_t i = 0; i < w * h; ++i) mask[i] = labels[i] == c.label ? 1 : 0;
    const std::optional<GlyphFeatures> f = normalize_glyph(mask, w, h);
    if (!f) return {};
    const GlyphTemplate* best = nullptr;
    double best_score = 0;
    for (const GlyphTemplate& t : templates) {
      // Both vectors normally have mean 0 and length 1, so the dot product is their correlation,
      // near 1 for equal shapes. An aspect ratio off by a factor of two, either way, costs 0.3 x
      // ln 2, about 0.21, so a correlation of 0.8 falls below kLeastScore.
      const double score = static_cast<double>(dot(t.features.values.data(), f->values.data())) -
                           kAspectWeight * std::abs(std::log(f->aspect / t.features.aspect));
      if (best == nullptr || score > best_score) {
        best = &t;
        best_score = score;
      }
    }
    if (best_score < kLeastScore) return {};
    text += best->character;
  }
  return text;
}

}  // namespace talvoro::glyphs
