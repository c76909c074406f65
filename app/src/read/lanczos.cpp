#include "read/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvoro::read {

namespace {

constexpr double kRadius = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos(double x) {
  if (std::fabs(x) >= kRadius) return 0.0;
  return sinc(x) * sinc(x / kRadius);
}

// The source span and normalised weights of every output sample along one axis.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // count[k] weights per output k, at offset[k]
  std::vector<std::size_t> offset;
};

Taps taps_for(std::uint32_t old_size, std::uint32_t new_size) {
  Taps t;
  const double ratio = static_cast<double>(old_size) / static_cast<double>(new_size);
  const double stretch = std::max(ratio, 1.0);
  const double support = kRadius * stretch;
  t.first.resize(new_size);
  t.count.resize(new_size);
  t.offset.resize(new_size);
  std::vector<double> w;
  for (std::uint32_t k = 0; k < new_size; ++k) {
    const double c = (k + 0.5) * ratio;
    auto lo = static_cast<std::int64_t>(std::floor(c - support));
    auto hi = static_cast<std::int64_t>(std::ceil(c + support));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, old_size);
    if (hi <= lo) {
      // At least one pixel: the nearest one inside the picture.
      lo = std::clamp<std::int64_t>(static_cast<std::int64_t>(c), 0, std::int64_t{old_size} - 1);
      hi = lo + 1;
    }
    w.clear();
    double sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      const double v = lanczos((static_cast<double>(i) + 0.5 - c) / stretch);
      w.push_back(v);
      sum += v;
    }
    t.first[k] = static_cast<std::uint32_t>(lo);
    t.count[k] = static_cast<std::uint32_t>(hi - lo);
    t.offset[k] = t.weights.size();
    for (double v : w) t.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : 0.0));
  }
  return t;
}

std::uint8_t to_byte(float v) {
  const float r = std::round(v);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

std::vector<std::uint8_t> resize_lanczos3(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  const Taps vertical = taps_for(height, new_height);
  const Taps horizontal = taps_for(width, new_width);
  const std::size_t row = std::size_t{width} * 3;

  // Vertical: whole rows at a time, so that the inner loop runs along memory.
  std::vector<float> mid(row * new_height, 0.0f);
  for (std::uint32_t k = 0; k < new_height; ++k) {
    float* out = mid.data() + row * k;
    const float* w = vertical.weights.data() + vertical.offset[k];
    for (std::uint32_t j = 0; j < vertical.count[k]; ++j) {
      const std::uint8_t* in = rgb.data() + row * (vertical.first[k] + j);
      const float wj = w[j];
      for (std::size_t x = 0; x < row; ++x) out[x] += wj * static_cast<float>(in[x]);
    }
  }

  std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * 3);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const float* in = mid.data() + row * y;
    std::uint8_t* dst = out.data() + std::size_t{new_width} * 3 * y;
    for (std::uint32_t k = 0; k < new_width; ++k) {
      const float* w = horizontal.weights.data() + horizontal.offset[k];
      const float* src = in + std::size_t{horizontal.first[k]} * 3;
      float r = 0, g = 0, b = 0;
      for (std::uint32_t j = 0; j < horizontal.count[k]; ++j) {
        r += w[j] * src[j * 3];
        g += w[j] * src[j * 3 + 1];
        b += w[j] * src[j * 3 + 2];
      }
      dst[k * 3] = to_byte(r);
      dst[k * 3 + 1] = to_byte(g);
      dst[k * 3 + 2] = to_byte(b);
    }
  }
  return out;
}

}  // namespace talvoro::read
