#include "cv/own_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "cv/regions.h"

namespace talvoro::cv {

namespace {

// Colours this close to the ground are no ink, and a fill this far from it is a fill.
constexpr std::uint32_t kFaint = 24;
// A side is framed when one line along it, within this many lines inside the box, is ink along this
// share of its length (its two end pixels left out, where an anti-aliased corner may round off).
constexpr std::int64_t kSideDepth = 4;
constexpr double kFramedSide = 0.85;
constexpr double kEvenFill = 0.8;  // of the middle's pixels near its median colour

struct View {
  std::span<const std::uint8_t> pixels;
  std::int64_t width, height;
  ColorSample at(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = &pixels[static_cast<std::size_t>(y * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

std::uint32_t distance(const ColorSample& a, const std::array<double, 3>& b) {
  double d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(static_cast<double>(a[c]) - b[c]));
  return static_cast<std::uint32_t>(d);
}

void sample(const View& v, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
            std::vector<ColorSample>& out) {
  for (std::int64_t y = std::max<std::int64_t>(y1, 0); y < std::min(y2, v.height); ++y)
    for (std::int64_t x = std::max<std::int64_t>(x1, 0); x < std::min(x2, v.width); ++x)
      out.push_back(v.at(x, y));
}

}  // namespace

bool framed_or_filled(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                      const Box& box) {
  const View v{pixels, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
  if (pixels.size() / 4 / std::max<std::size_t>(width, 1) < height) return true;
  const std::int64_t x1 = std::max<std::int64_t>(box.x1, 0), y1 = std::max<std::int64_t>(box.y1, 0);
  const std::int64_t x2 = std::min(box.x2, v.width), y2 = std::min(box.y2, v.height);
  const std::int64_t w = x2 - x1, h = y2 - y1;
  if (w < 4 || h < 4) return false;
  // The ground: a band around the box, a pixel away from it, without the corners.
  const std::int64_t band = std::max<std::int64_t>(2, std::min(w, h) / 6);
  std::vector<ColorSample> around;
  sample(v, x1, y1 - 1 - band, x2, y1 - 1, around);
  sample(v, x1, y2 + 1, x2, y2 + 1 + band, around);
  sample(v, x1 - 1 - band, y1, x1 - 1, y2, around);
  sample(v, x2 + 1, y1, x2 + 1 + band, y2, around);
  if (around.empty()) return true;
  const std::array<double, 3> ground = median_color(around);

  std::vector<ColorSample> middle;
  sample(v, x1 + w / 4, y1 + h / 4, x2 - w / 4, y2 - h / 4, middle);
  // A fill is even: a letter's middle, half ink and half ground with grey between, is none.
  if (!middle.empty()) {
    const std::array<double, 3> inner = median_color(middle);
    double d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(inner[c] - ground[c]));
    const auto even =
        std::ranges::count_if(middle, [&](const ColorSample& c) { return distance(c, inner) < kFaint; });
    if (d >= kFaint && static_cast<double>(even) >= kEvenFill * static_cast<double>(middle.size()))
      return true;
  }

  std::uint32_t strongest = 0;
  for (std::int64_t y = y1; y < y2; ++y)
    for (std::int64_t x = x1; x < x2; ++x) strongest = std::max(strongest, distance(v.at(x, y), ground));
  if (strongest < kFaint) return false;
  const std::uint32_t ink = std::max(kFaint, strongest / 2);
  const auto inked = [&](std::int64_t x, std::int64_t y) { return distance(v.at(x, y), ground) >= ink; };

  // One side: lines from the side inward, the best share of ink along one of them.
  const auto framed = [&](bool across, bool from_start) {
    const std::int64_t length = across ? w : h, depth = std::min(kSideDepth, (across ? h : w) / 2);
    const std::int64_t counted = length - 2;
    if (counted <= 0) return false;
    for (std::int64_t k = 0; k < depth; ++k) {
      std::int64_t hits = 0;
      for (std::int64_t t = 1; t + 1 < length; ++t) {
        const std::int64_t x = across ? x1 + t : (from_start ? x1 + k : x2 - 1 - k);
        const std::int64_t y = across ? (from_start ? y1 + k : y2 - 1 - k) : y1 + t;
        hits += inked(x, y) ? 1 : 0;
      }
      if (static_cast<double>(hits) >= kFramedSide * static_cast<double>(counted)) return true;
    }
    return false;
  };
  return framed(true, true) && framed(true, false) && framed(false, true) && framed(false, false);
}

}  // namespace talvoro::cv
