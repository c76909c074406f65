#include "read/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "read/lanes.h"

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
  std::uint32_t most = 1;  // the largest count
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
    t.most = std::max(t.most, t.count[k]);
    for (double v : w) t.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : 0.0));
  }
  return t;
}

using lanes::F8;
using lanes::I8;
using lanes::splat8;
constexpr std::size_t kLanes = 8;

// Loads and stores on buffers that start every vector on 32 bytes.
inline F8 load8(const float* p) {
  return lanes::load8(static_cast<const float*>(__builtin_assume_aligned(p, 32)));
}

inline void store8(float* p, F8 v) {
  lanes::store8(static_cast<float*>(__builtin_assume_aligned(p, 32)), v);
}

// A float buffer that starts on 32 bytes, zeros at first. (No container of the vector type itself:
// its members would be made outside the AVX2 code, with another calling convention.)
struct Floats {
  explicit Floats(std::size_t n) : storage(n + kLanes, 0.0f) {
    const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
    start = storage.data() + ((32 - at % 32) % 32) / sizeof(float);
  }
  float* data() { return start; }
  std::vector<float> storage;
  float* start;
};

std::size_t padded(std::size_t n) {
  return (n + kLanes - 1) / kLanes * kLanes;
}

// Rounded half away from zero and clamped: below 0.5 is 0, and for the rest the whole part and
// the fraction decide. Not-a-number gives 0.
inline I8 to_bytes(F8 v) {
  const F8 zero = splat8(0.0f), top = splat8(255.0f);
  v = v > zero ? v : zero;
  v = v < top ? v : top;
  const I8 whole = __builtin_convertvector(v, I8);
  return whole - ((v - __builtin_convertvector(whole, F8)) >= splat8(0.5f));  // a true lane is -1
}

// Every sample is the sum of its taps in tap order, each a product of weight and source and never a
// fused multiply-add, so that both builds give the same bytes as one sample at a time would.

// How source pixels are packed: RGB, or the desktop frame's BGRA (alpha not read).
enum class Packing { Rgb, Bgra };

// A source row as three rows of floats, red, green and blue, `stride` apart.
template <Packing kPacking>
inline void row_to_planes(const std::uint8_t* in, std::uint32_t width, float* out, std::size_t stride) {
  constexpr std::size_t kBytes = kPacking == Packing::Rgb ? 3 : 4;
  std::uint32_t x = 0;
  if constexpr (kPacking == Packing::Rgb) {
    for (; x + 10 <= width; x += 8) {  // 28 bytes read: inside the row
      const lanes::U8x32 px = lanes::load_pixels(in + std::size_t{x} * 3);
      for (int c = 0; c < 3; ++c) store8(out + c * stride + x, lanes::channel_lanes(px, c));
    }
  } else {
    for (; x + 8 <= width; x += 8) {
      lanes::U8x32 px;
      std::memcpy(&px, in + std::size_t{x} * 4, sizeof px);
      for (int c = 0; c < 3; ++c) store8(out + c * stride + x, lanes::bgra_channel_lanes(px, c));
    }
  }
  for (; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      const int at = kPacking == Packing::Rgb ? c : 2 - c;
      out[c * stride + x] = static_cast<float>(in[std::size_t{x} * kBytes + at]);
    }
  }
}

// One output row of the vertical pass: the weighted sum of `taps` source rows.
inline void vertical_row(const float* const* rows, const float* w, std::uint32_t taps, float* out,
                         std::size_t n) {
  constexpr std::size_t kStep = 4 * kLanes;
  std::size_t x = 0;
  for (; x + kStep <= n; x += kStep) {
    F8 a0 = splat8(0), a1 = splat8(0), a2 = splat8(0), a3 = splat8(0);
    for (std::uint32_t j = 0; j < taps; ++j) {
      const F8 wj = splat8(w[j]);
      const float* in = rows[j] + x;
      a0 += wj * load8(in);
      a1 += wj * load8(in + kLanes);
      a2 += wj * load8(in + 2 * kLanes);
      a3 += wj * load8(in + 3 * kLanes);
    }
    store8(out + x, a0);
    store8(out + x + kLanes, a1);
    store8(out + x + 2 * kLanes, a2);
    store8(out + x + 3 * kLanes, a3);
  }
  for (; x < n; x += kLanes) {  // n is whole vectors
    F8 a = splat8(0);
    for (std::uint32_t j = 0; j < taps; ++j) a += splat8(w[j]) * load8(rows[j] + x);
    store8(out + x, a);
  }
}

// Rows are resampled horizontally eight at a time: the block holds, per source column, the eight
// rows' red, then green, then blue samples, each a vector.
constexpr std::size_t kColumn = 3 * kLanes;

inline void horizontal_group(const float* block, const Taps& h, std::uint32_t new_width,
                             std::uint32_t rows_here, std::uint8_t* out, std::size_t out_row) {
  std::int32_t bytes[kColumn];
  for (std::uint32_t k = 0; k < new_width; ++k) {
    const float* w = h.weights.data() + h.offset[k];
    const float* src = block + std::size_t{h.first[k]} * kColumn;
    F8 red = splat8(0), green = splat8(0), blue = splat8(0);
    for (std::uint32_t j = 0; j < h.count[k]; ++j) {
      const F8 wj = splat8(w[j]);
      const float* in = src + std::size_t{j} * kColumn;
      red += wj * load8(in);
      green += wj * load8(in + kLanes);
      blue += wj * load8(in + 2 * kLanes);
    }
    const I8 r = to_bytes(red), g = to_bytes(green), b = to_bytes(blue);
    std::memcpy(bytes, &r, sizeof r);
    std::memcpy(bytes + kLanes, &g, sizeof g);
    std::memcpy(bytes + 2 * kLanes, &b, sizeof b);
    std::uint8_t* dst = out + std::size_t{k} * 3;
    for (std::uint32_t row = 0; row < rows_here; ++row, dst += out_row) {
      dst[0] = static_cast<std::uint8_t>(bytes[row]);
      dst[1] = static_cast<std::uint8_t>(bytes[kLanes + row]);
      dst[2] = static_cast<std::uint8_t>(bytes[2 * kLanes + row]);
    }
  }
}

template <Packing kPacking>
inline void resize_rows(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t new_width,
                        std::uint32_t new_height, const Taps& vertical, const Taps& horizontal,
                        std::vector<std::uint8_t>& out) {
  // Every row as three planes of floats, each padded to whole vectors.
  const std::size_t plane = padded(width), row = 3 * plane;
  // Vertical: whole rows at a time, along memory. Each source row becomes floats once, in a ring
  // that holds the rows the current output row needs.
  const std::uint32_t ring_rows = vertical.most;
  Floats ring(row * ring_rows);
  std::vector<std::int64_t> ring_holds(ring_rows, -1);
  auto source_row = [&](std::uint32_t y) {
    float* slot = ring.data() + row * (y % ring_rows);
    if (ring_holds[y % ring_rows] != y) {
      row_to_planes<kPacking>(rgb.data() + std::size_t{width} * (kPacking == Packing::Rgb ? 3 : 4) * y, width,
                              slot, plane);
      ring_holds[y % ring_rows] = y;
    }
    return static_cast<const float*>(slot);
  };
  std::vector<const float*> rows(ring_rows);
  // The group's rows of the vertical pass, then the same samples turned per column, eight by eight.
  Floats lines(row * kLanes);
  Floats block(plane * kColumn);
  const std::size_t out_row = std::size_t{new_width} * 3;
  for (std::uint32_t y0 = 0; y0 < new_height; y0 += kLanes) {
    const std::uint32_t rows_here = std::min<std::uint32_t>(kLanes, new_height - y0);
    for (std::uint32_t r = 0; r < rows_here; ++r) {
      const std::uint32_t k = y0 + r;
      for (std::uint32_t j = 0; j < vertical.count[k]; ++j) rows[j] = source_row(vertical.first[k] + j);
      vertical_row(rows.data(), vertical.weights.data() + vertical.offset[k], vertical.count[k],
                   lines.data() + row * r, row);
    }
    F8 tile[kLanes];
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t x0 = 0; x0 < plane; x0 += kLanes) {
        for (std::size_t r = 0; r < kLanes; ++r) tile[r] = load8(lines.data() + row * r + c * plane + x0);
        lanes::transpose8(tile);
        for (std::size_t p = 0; p < kLanes; ++p)
          store8(block.data() + (x0 + p) * kColumn + c * kLanes, tile[p]);
      }
    }
    horizontal_group(block.data(), horizontal, new_width, rows_here, out.data() + out_row * y0, out_row);
  }
}

template <Packing kPacking>
__attribute__((flatten)) void resize_generic(std::span<const std::uint8_t> px, std::uint32_t width,
                                             std::uint32_t new_width, std::uint32_t new_height, const Taps& v,
                                             const Taps& h, std::vector<std::uint8_t>& out) {
  resize_rows<kPacking>(px, width, new_width, new_height, v, h, out);
}

// AVX2 without FMA: the same sums as the generic build.
template <Packing kPacking>
__attribute__((target("avx2"), flatten)) void resize_avx2(std::span<const std::uint8_t> px,
                                                          std::uint32_t width, std::uint32_t new_width,
                                                          std::uint32_t new_height, const Taps& v,
                                                          const Taps& h, std::vector<std::uint8_t>& out) {
  resize_rows<kPacking>(px, width, new_width, new_height, v, h, out);
}

template <Packing kPacking>
std::vector<std::uint8_t> resize(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t new_width, std::uint32_t new_height,
                                 std::vector<std::uint8_t> out) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  const Taps vertical = taps_for(height, new_height);
  const Taps horizontal = taps_for(width, new_width);
  out.resize(std::size_t{new_width} * new_height * 3);  // every byte written below
  static const bool avx2 = __builtin_cpu_supports("avx2");
  (avx2 ? resize_avx2<kPacking> : resize_generic<kPacking>)(px, width, new_width, new_height, vertical,
                                                            horizontal, out);
  return out;
}

// Four bytes per pixel, every channel resampled alike (alpha too), four floats at a time.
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

std::uint8_t to_byte(float v) {
  if (!(v >= 0.5f)) return 0;
  if (v >= 254.5f) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<std::uint8_t>(v - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole);
}

std::vector<std::uint8_t> resize_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t new_width,
                                      std::uint32_t new_height) {
  constexpr std::size_t C = 4;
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
                                          std::uint32_t new_height, std::uint32_t channels,
                                          std::vector<std::uint8_t> into) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  if (channels == 4) return resize_rgba(pixels, width, height, new_width, new_height);
  return resize<Packing::Rgb>(pixels, width, height, new_width, new_height, std::move(into));
}

std::vector<std::uint8_t> resize_lanczos3_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t new_width,
                                               std::uint32_t new_height, std::vector<std::uint8_t> into) {
  return resize<Packing::Bgra>(bgra, width, height, new_width, new_height, std::move(into));
}

}  // namespace talvoro::read
