#include "read/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Four floats added and multiplied at once, as the compiler's vector extension gives them: the
// same sums as four scalar ones, in the same order.
using Vec4 = float __attribute__((vector_size(16)));

Vec4 splat(float v) {
  return Vec4{v, v, v, v};
}

Vec4 load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store4(float* p, Vec4 v) {
  std::memcpy(p, &v, sizeof v);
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

// Rounded half away from zero and clamped: below 0.5 is 0, and for the rest the whole part and
// the fraction decide, without the library call.
std::uint8_t to_byte(float v) {
  if (!(v >= 0.5f)) return 0;
  if (v >= 254.5f) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<std::uint8_t>(v - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole);
}

// C bytes per pixel (3 or 4), every channel resampled alike.
template <std::size_t C>
std::vector<std::uint8_t> resize_channels(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height) {
  const Taps vertical = taps_for(height, new_height);
  const Taps horizontal = taps_for(width, new_width);
  const std::size_t row = std::size_t{width} * C;

  // Vertical: whole rows at a time, so that the inner loop runs along memory. Each source row is
  // turned into floats once, into a ring that holds the rows the current output row needs.
  std::uint32_t ring_rows = 1;
  for (std::uint32_t c : vertical.count) ring_rows = std::max(ring_rows, c);
  std::vector<float> ring(row * ring_rows);
  std::vector<std::int64_t> ring_holds(ring_rows, -1);
  auto source_row = [&](std::uint32_t y) {
    float* slot = ring.data() + row * (y % ring_rows);
    if (ring_holds[y % ring_rows] != y) {
      const std::uint8_t* in = pixels.data() + row * y;
      for (std::size_t x = 0; x < row; ++x) slot[x] = static_cast<float>(in[x]);
      ring_holds[y % ring_rows] = y;
    }
    return static_cast<const float*>(slot);
  };
  std::vector<const float*> rows(ring_rows);
  std::vector<float> line(row);
  // One output row of the vertical pass.
  auto vertical_row = [&](std::uint32_t k) {
    constexpr std::size_t kChunk = 64;  // samples summed in registers over all taps
    const float* w = vertical.weights.data() + vertical.offset[k];
    const std::uint32_t taps = vertical.count[k];
    for (std::uint32_t j = 0; j < taps; ++j) rows[j] = source_row(vertical.first[k] + j);
    std::size_t x0 = 0;
    for (; x0 + kChunk <= row; x0 += kChunk) {
      Vec4 acc[kChunk / 4] = {};
      for (std::uint32_t j = 0; j < taps; ++j) {
        const float* in = rows[j] + x0;
        const Vec4 wj = splat(w[j]);
        for (std::size_t i = 0; i < kChunk / 4; ++i) acc[i] += wj * load4(in + 4 * i);
      }
      for (std::size_t i = 0; i < kChunk / 4; ++i) store4(line.data() + x0 + 4 * i, acc[i]);
    }
    for (std::size_t x = x0; x < row; ++x) {
      float acc = 0;
      for (std::uint32_t j = 0; j < taps; ++j) acc += w[j] * rows[j][x];
      line[x] = acc;
    }
  };

  // Horizontal: four rows at a time, their samples interleaved per column, so that one output
  // column of four rows is 4 × C neighbouring floats. Every sample sums its taps in order.
  constexpr std::size_t kRows = 4, kLane = kRows * C, kVecs = kLane / 4;
  std::vector<float> block(std::size_t{width} * kLane);
  std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * C);
  for (std::uint32_t y0 = 0; y0 < new_height; y0 += kRows) {
    const std::uint32_t rows_here = std::min<std::uint32_t>(kRows, new_height - y0);
    for (std::uint32_t r = 0; r < rows_here; ++r) {
      vertical_row(y0 + r);
      for (std::uint32_t x = 0; x < width; ++x) {
        float* to = block.data() + std::size_t{x} * kLane + r * C;
        for (std::size_t c = 0; c < C; ++c) to[c] = line[x * C + c];
      }
    }
    for (std::uint32_t k = 0; k < new_width; ++k) {
      const float* w = horizontal.weights.data() + horizontal.offset[k];
      const float* src = block.data() + std::size_t{horizontal.first[k]} * kLane;
      Vec4 acc[kVecs] = {};
      for (std::uint32_t j = 0; j < horizontal.count[k]; ++j) {
        const Vec4 wj = splat(w[j]);
        const float* in = src + std::size_t{j} * kLane;
        for (std::size_t v = 0; v < kVecs; ++v) acc[v] += wj * load4(in + 4 * v);
      }
      float sums[kLane];
      for (std::size_t v = 0; v < kVecs; ++v) store4(sums + 4 * v, acc[v]);
      for (std::uint32_t r = 0; r < rows_here; ++r) {
        std::uint8_t* dst = out.data() + (std::size_t{new_width} * (y0 + r) + k) * C;
        for (std::size_t c = 0; c < C; ++c) dst[c] = to_byte(sums[r * C + c]);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resize_lanczos3(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height, std::uint32_t channels) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  if (channels == 4) return resize_channels<4>(pixels, width, height, new_width, new_height);
  return resize_channels<3>(pixels, width, height, new_width, new_height);
}

}  // namespace talvoro::read
