/*
 * Resizes interleaved pictures with separable per-axis tables: for each output column and row, a
 * table holds the source indices to read and their weights, and the pixel loops multiply column
 * and row shares together. One table type serves a picture that grows along either axis, the other
 * a picture that does not. The 8-bit entry point converts to float, runs the same resampler and
 * rounds back, so both entry points share one set of rules.
 */
#include "cv/resample.h"

#include <algorithm>
#include <cmath>

namespace talvoro::cv {

namespace {

// Partial source pixels below this share of a pixel are ignored by the area path.
constexpr double kNegligibleShare = 0.001;

struct LinearTap {
  std::size_t first;
  std::size_t second;
  double coefficient;  // share of the output pixel that falls into `second`
};

struct AreaTap {
  std::size_t source;
  double weight;
};

// Builds the two-tap table from n source to m output pixels. For n = 2, m = 3 the coefficients
// come out as 0, 0.5 and 0, so the outputs are a, (a + b) / 2 and b. This axis may also shrink
// while the other grows: n = 4, m = 2 averages the pairs 0-1 and 2-3.
std::vector<LinearTap> linear_axis(std::size_t n, std::size_t m) {
  const double scale = static_cast<double>(n) / static_cast<double>(m);
  const double inverse = static_cast<double>(m) / static_cast<double>(n);
  std::vector<LinearTap> table(m);
  for (std::size_t i = 0; i < m; ++i) {
    const auto sx = static_cast<std::size_t>(std::floor(static_cast<double>(i) * scale));
    const auto f = static_cast<float>(static_cast<double>(i + 1) - static_cast<double>(sx + 1) * inverse);
    const double coefficient = f <= 0.0f ? 0.0 : static_cast<double>(f - std::floor(f));
    // From the last source pixel on there is no right neighbour, so both taps name pixel n - 1 and
    // `second` stays in range. This also covers n = 1.
    table[i] = sx >= n - 1 ? LinearTap{n - 1, n - 1, 0.0} : LinearTap{sx, sx + 1, coefficient};
  }
  return table;
}

// Lists the source pixels that each output cell covers, weighted by covered length over cell
// length. For n = 5, m = 2 a cell is 2.5 wide: the first takes pixels 0, 1, 2 at 0.4, 0.4, 0.2 and
// the second takes 2, 3, 4 at 0.2, 0.4, 0.4. With n = m each cell is one pixel of weight 1.
std::vector<std::vector<AreaTap>> area_axis(std::size_t n, std::size_t m) {
  const double scale = static_cast<double>(n) / static_cast<double>(m);
  const double size = static_cast<double>(n);
  std::vector<std::vector<AreaTap>> table(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double start = static_cast<double>(i) * scale;
    const double end = start + scale;
    const double cell = std::min(scale, size - start);
    // The final cell ends at n, one past the last pixel. Capping the index at n - 1 leaves that
    // pixel to the tail step below, with a tail of 1.
    const std::size_t last = std::min(static_cast<std::size_t>(std::floor(end)), n - 1);
    const std::size_t first = std::min(static_cast<std::size_t>(std::ceil(start)), last);
    std::vector<AreaTap>& taps = table[i];
    const double head = static_cast<double>(first) - start;
    if (first > 0 && head > kNegligibleShare) taps.push_back({first - 1, head / cell});
    for (std::size_t s = first; s < last; ++s) taps.push_back({s, 1.0 / cell});
    const double tail = end - static_cast<double>(last);
    if (tail > kNegligibleShare) taps.push_back({last, std::min({tail, 1.0, cell}) / cell});
  }
  return table;
}

}  // namespace

std::vector<float> resize_float_image(std::span<const float> src, std::size_t src_width,
                                      std::size_t src_height, std::size_t channels, std::size_t target_width,
                                      std::size_t target_height) {
  std::vector<float> out(target_width * target_height * channels, 0.0f);
  // `sum` below has four slots; channels past the fourth keep the zeros `out` was filled with.
  const std::size_t used = std::min<std::size_t>(channels, 4);
  auto at = [&](std::size_t x, std::size_t y, std::size_t c) {
    return static_cast<double>(src[(y * src_width + x) * channels + c]);
  };
  // Growth along one axis is enough to send both axes through the linear path. Equal sizes fall
  // through to the area path, which then reproduces the source.
  if (src_width < target_width || src_height < target_height) {
    const std::vector<LinearTap> xs = linear_axis(src_width, target_width);
    const std::vector<LinearTap> ys = linear_axis(src_height, target_height);
    for (std::size_t y = 0; y < target_height; ++y) {
      const LinearTap& ty = ys[y];
      const double fy = ty.coefficient;
      for (std::size_t x = 0; x < target_width; ++x) {
        const LinearTap& tx = xs[x];
        const double fx = tx.coefficient;
        float* o = &out[(y * target_width + x) * channels];
        for (std::size_t c = 0; c < used; ++c) {
          const double lower = at(tx.second, ty.second, c) * fx + at(tx.first, ty.second, c) * (1.0 - fx);
          const double upper = at(tx.second, ty.first, c) * fx + at(tx.first, ty.first, c) * (1.0 - fx);
          o[c] = static_cast<float>(lower * fy + upper * (1.0 - fy));
        }
      }
    }
    return out;
  }
  const std::vector<std::vector<AreaTap>> xs = area_axis(src_width, target_width);
  const std::vector<std::vector<AreaTap>> ys = area_axis(src_height, target_height);
  for (std::size_t y = 0; y < target_height; ++y) {
    for (std::size_t x = 0; x < target_width; ++x) {
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      for (const AreaTap& ty : ys[y]) {
        for (const AreaTap& tx : xs[x]) {
          const double w = ty.weight * tx.weight;
          const float* p = &src[(ty.source * src_width + tx.source) * channels];
          for (std::size_t c = 0; c < used; ++c) sum[c] += static_cast<double>(p[c]) * w;
        }
      }
      float* o = &out[(y * target_width + x) * channels];
      for (std::size_t c = 0; c < used; ++c) o[c] = static_cast<float>(sum[c]);
    }
  }
  return out;
}

std::vector<std::uint8_t> resize_pixels(std::span<const std::uint8_t> src, std::size_t src_width,
                                        std::size_t src_height, std::size_t target_width,
                                        std::size_t target_height) {
  std::vector<float> values(src_width * src_height * 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(src[i]);
  const std::vector<float> resized =
      resize_float_image(values, src_width, src_height, 4, target_width, target_height);
  std::vector<std::uint8_t> out(resized.size());
  for (std::size_t i = 0; i < resized.size(); ++i) {
    // nearbyint rounds half to even in the default rounding mode.
    const float r = std::nearbyint(resized[i]);
    // Clamping must come before the cast, since converting a float outside the range of the byte
    // type is undefined.
    out[i] = static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
  }
  return out;
}

}  // namespace talvoro::cv
