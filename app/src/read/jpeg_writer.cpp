#include "read/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "read/lanes.h"

namespace talvoro::read {

namespace {

// ISO/IEC 10918-1 Annex K, tables K.1 and K.2, in natural (row by row) order.
constexpr std::array<std::uint8_t, 64> kLuminanceQuant = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr std::array<std::uint8_t, 64> kChrominanceQuant = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The zig-zag sequence: the natural index of each coefficient in the order they are sent.
constexpr std::array<std::uint8_t, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Tables K.3 to K.6: code counts per length 1..16, then the symbols.
struct HuffmanSpec {
  std::uint8_t id;  // table class << 4 | destination
  std::array<std::uint8_t, 16> counts;
  std::vector<std::uint8_t> symbols;
};

const HuffmanSpec& dc_luminance() {
  static const HuffmanSpec& s = *new HuffmanSpec{
      0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  return s;
}

const HuffmanSpec& dc_chrominance() {
  static const HuffmanSpec& s = *new HuffmanSpec{
      0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  return s;
}

const HuffmanSpec& ac_luminance() {
  static const HuffmanSpec& s = *new HuffmanSpec{
      0x10,
      {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
      {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
       0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
       0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
       0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
       0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
       0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
       0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
       0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
       0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
       0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
  return s;
}

const HuffmanSpec& ac_chrominance() {
  static const HuffmanSpec& s = *new HuffmanSpec{
      0x11,
      {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
      {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
       0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
       0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
       0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
       0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
       0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
       0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
       0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
       0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
       0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
  return s;
}

// Code and length per symbol, made as the standard's Annex C makes them.
struct HuffmanCodes {
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};
};

HuffmanCodes codes_of(const HuffmanSpec& spec) {
  HuffmanCodes out;
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < spec.counts[len - 1]; ++i, ++k) {
      out.code[spec.symbols[k]] = static_cast<std::uint16_t>(code++);
      out.length[spec.symbols[k]] = static_cast<std::uint8_t>(len);
    }
    code <<= 1;
  }
  return out;
}

// The entropy-coded bits, most significant first, gathered in a 64-bit word and written out 32 at
// a time; a data byte 0xFF is followed by a zero.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // `count` is at most 32.
  void put(std::uint32_t bits, int count) {
    acc_ = (acc_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
    filled_ += count;
    if (filled_ >= 32) drain();
  }
  // The last byte is filled with one bits.
  void flush() {
    if (filled_ % 8 != 0) put(0x7F, 8 - filled_ % 8);
    while (filled_ >= 8) {
      filled_ -= 8;
      byte(static_cast<std::uint8_t>(acc_ >> filled_));
    }
  }
  // Room for one block's bits at most (64 codes of up to 27 bits, with stuffing), ahead of its coding.
  void reserve_block() {
    if (out_.capacity() - out_.size() < kMostBlockBytes) out_.reserve(out_.capacity() * 2 + kMostBlockBytes);
  }

 private:
  static constexpr std::size_t kMostBlockBytes = 512;
  void byte(std::uint8_t b) {
    out_.push_back(b);
    if (b == 0xFF) out_.push_back(0x00);
  }
  void drain() {
    filled_ -= 32;
    const auto word = static_cast<std::uint32_t>(acc_ >> filled_);
    // Four bytes at once unless one of them is 0xFF (a zero byte of its complement).
    const std::uint32_t inverse = ~word;
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
      const std::uint8_t b[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                 static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
      out_.insert(out_.end(), b, b + 4);
      return;
    }
    byte(static_cast<std::uint8_t>(word >> 24));
    byte(static_cast<std::uint8_t>(word >> 16));
    byte(static_cast<std::uint8_t>(word >> 8));
    byte(static_cast<std::uint8_t>(word));
  }
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int filled_ = 0;
};

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void marker(std::vector<std::uint8_t>& out, std::uint8_t code) {
  out.push_back(0xFF);
  out.push_back(code);
}

// The magnitude category of a coefficient and its bits as the standard sends them.
int category(int v) {
  const auto a = static_cast<unsigned>(v < 0 ? -v : v);
  return a == 0 ? 0 : 32 - __builtin_clz(a);
}

std::uint32_t magnitude_bits(int v, int size) {
  return v < 0 ? static_cast<std::uint32_t>(v + (1 << size) - 1) : static_cast<std::uint32_t>(v);
}

using lanes::F8;
using lanes::I8;
using lanes::splat8;

// The 8-point transform without normalisation, G[k] = sum x[n] cos((2n+1) k pi / 16), of eight
// sequences at once: x[n] holds sample n of each, g[k] receives frequency k of each.
struct Dct8 {
  float c2, c4, c6;
  float odd[4][4];
  Dct8() {
    auto c = [](int m) { return static_cast<float>(std::cos(m * std::numbers::pi / 16.0)); };
    c2 = c(2);
    c4 = c(4);
    c6 = c(6);
    for (int k = 0; k < 4; ++k) {
      for (int n = 0; n < 4; ++n) odd[k][n] = c((2 * n + 1) * (2 * k + 1));
    }
  }
};

const Dct8& dct8() {
  static const Dct8& d = *new Dct8;
  return d;
}

inline void dct8_lanes(const Dct8& t, const F8 (&x)[8], F8 (&g)[8]) {
  const F8 s0 = x[0] + x[7], s1 = x[1] + x[6], s2 = x[2] + x[5], s3 = x[3] + x[4];
  const F8 d[4] = {x[0] - x[7], x[1] - x[6], x[2] - x[5], x[3] - x[4]};
  g[0] = s0 + s1 + s2 + s3;
  g[4] = t.c4 * (s0 - s1 - s2 + s3);
  g[2] = t.c2 * (s0 - s3) + t.c6 * (s1 - s2);
  g[6] = t.c6 * (s0 - s3) - t.c2 * (s1 - s2);
  for (int k = 0; k < 4; ++k)
    g[2 * k + 1] = t.odd[k][0] * d[0] + t.odd[k][1] * d[1] + t.odd[k][2] * d[2] + t.odd[k][3] * d[3];
}

struct Component {
  F8 scale[8];  // per row of frequencies: 1 / (quantiser times the transform's normalisation)
  int dc_previous = 0;
  const HuffmanCodes* dc = nullptr;
  const HuffmanCodes* ac = nullptr;
};

// Multiplying by these is the division by the quantiser, and the transform's 1/4 C(u) C(v).
void set_scales(Component& c, const std::vector<std::uint8_t>& quant) {
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0, cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
      c.scale[u][v] = static_cast<float>(cu * cv / (quant[u * 8 + v] * 4.0));
    }
  }
}

// Halves away from zero: the whole part of v plus a half with v's sign.
inline I8 round_lanes(F8 v) {
  return __builtin_convertvector(v + (v < F8{} ? splat8(-0.5f) : splat8(0.5f)), I8);
}

// For each row of coefficients and each set of its non-zero columns, their bits in zig-zag order.
struct ZigZagMasks {
  std::uint64_t row[8][256];
};

const ZigZagMasks& zigzag_masks() {
  static const ZigZagMasks& m = *[] {
    auto* t = new ZigZagMasks{};
    for (int k = 0; k < 64; ++k) {
      const int u = kZigZag[k] / 8, v = kZigZag[k] % 8;
      for (int flags = 0; flags < 256; ++flags)
        if (flags & (1 << v)) t->row[u][flags] |= std::uint64_t{1} << k;
    }
    return t;
  }();
  return m;
}

// One block: rows of samples in, its quantised coefficients coded.
inline void encode_block(F8 (&rows)[8], Component& c, BitWriter& bits) {
  const Dct8& dct = dct8();
  // Rows first, as columns of lanes, then the columns.
  lanes::transpose8(rows);
  F8 tmp[8], coef[8];
  dct8_lanes(dct, rows, tmp);
  lanes::transpose8(tmp);
  dct8_lanes(dct, tmp, coef);
  alignas(32) std::int32_t natural[64];
  // Which coefficients are not zero, as bits in zig-zag order: each row's eight flags looked up.
  std::uint64_t nonzero = 0;
  const ZigZagMasks& masks = zigzag_masks();
  for (int u = 0; u < 8; ++u) {
    const I8 q = round_lanes(coef[u] * c.scale[u]);
    std::memcpy(natural + u * 8, &q, sizeof q);
    I8 flags = (q != I8{}) & I8{1, 2, 4, 8, 16, 32, 64, 128};
    flags |= __builtin_shuffle(flags, I8{4, 5, 6, 7, 0, 1, 2, 3});
    flags |= __builtin_shuffle(flags, I8{2, 3, 0, 1, 6, 7, 4, 5});
    flags |= __builtin_shuffle(flags, I8{1, 0, 3, 2, 5, 4, 7, 6});
    nonzero |= masks.row[u][flags[0]];
  }
  const auto q = [&](int k) { return natural[kZigZag[k]]; };

  bits.reserve_block();
  const int diff = q(0) - c.dc_previous;
  c.dc_previous = q(0);
  const int dc_size = category(diff);
  bits.put((std::uint32_t{c.dc->code[dc_size]} << dc_size) | (dc_size ? magnitude_bits(diff, dc_size) : 0),
           c.dc->length[dc_size] + dc_size);

  int previous = 0;
  for (std::uint64_t left = nonzero & ~std::uint64_t{1}; left != 0; left &= left - 1) {
    const int k = __builtin_ctzll(left);
    int run = k - previous - 1;
    while (run > 15) {
      bits.put(c.ac->code[0xF0], c.ac->length[0xF0]);
      run -= 16;
    }
    const int v = q(k);
    const int size = category(v);
    const int symbol = (run << 4) | size;
    bits.put((std::uint32_t{c.ac->code[symbol]} << size) | magnitude_bits(v, size),
             c.ac->length[symbol] + size);
    previous = k;
  }
  if (previous < 63) bits.put(c.ac->code[0x00], c.ac->length[0x00]);
}

// One strip of 8 rows: each pixel's Y (level-shifted), Cb and Cr, as the JFIF formulas give them,
// blocks past the picture's edge repeating its last row and column; then its blocks in order.
inline void encode_strip(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                         std::uint32_t by, Component (&comps)[3], BitWriter& bits,
                         std::vector<float>& planes) {
  const std::uint32_t padded = (width + 7) / 8 * 8;
  float* const plane[3] = {planes.data(), planes.data() + 8 * padded, planes.data() + 16 * padded};
  for (std::uint32_t y = 0; y < 8; ++y) {
    const std::uint32_t sy = std::min(by + y, height - 1);
    const std::uint8_t* row = rgb.data() + std::size_t{sy} * width * 3;
    float* py = plane[0] + y * padded;
    float* pb = plane[1] + y * padded;
    float* pr = plane[2] + y * padded;
    std::uint32_t x = 0;
    // Eight pixels at a time while sixteen bytes from the fifth pixel on lie inside the row.
    for (; x + 10 <= width; x += 8) {
      const lanes::U8x32 px = lanes::load_pixels(row + x * 3);
      const F8 r = lanes::channel_lanes(px, 0), g = lanes::channel_lanes(px, 1),
               b = lanes::channel_lanes(px, 2);
      lanes::store8(py + x, splat8(0.299f) * r + splat8(0.587f) * g + splat8(0.114f) * b - splat8(128.0f));
      lanes::store8(pb + x, splat8(-0.168736f) * r - splat8(0.331264f) * g + splat8(0.5f) * b);
      lanes::store8(pr + x, splat8(0.5f) * r - splat8(0.418688f) * g - splat8(0.081312f) * b);
    }
    for (; x < width; ++x) {
      const float r = row[x * 3], g = row[x * 3 + 1], b = row[x * 3 + 2];
      py[x] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
      pb[x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
      pr[x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
    }
    for (std::uint32_t x = width; x < padded; ++x) {
      py[x] = py[width - 1];
      pb[x] = pb[width - 1];
      pr[x] = pr[width - 1];
    }
  }
  F8 block[8];
  for (std::uint32_t bx = 0; bx < padded; bx += 8) {
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < 8; ++y) std::memcpy(&block[y], plane[c] + y * padded + bx, sizeof(F8));
      encode_block(block, comps[c], bits);
    }
  }
}

void encode_scan(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 Component (&comps)[3], BitWriter& bits) {
  std::vector<float> planes(std::size_t{24} * ((width + 7) / 8 * 8));
  for (std::uint32_t by = 0; by < height; by += 8) encode_strip(rgb, width, height, by, comps, bits, planes);
}

__attribute__((flatten)) void encode_scan_generic(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                  std::uint32_t height, Component (&comps)[3],
                                                  BitWriter& bits) {
  encode_scan(rgb, width, height, comps, bits);
}

// AVX2 without FMA: the same sums, and so the same bytes, as the generic build.
__attribute__((target("avx2"), flatten)) void encode_scan_avx2(std::span<const std::uint8_t> rgb,
                                                               std::uint32_t width, std::uint32_t height,
                                                               Component (&comps)[3], BitWriter& bits) {
  encode_scan(rgb, width, height, comps, bits);
}

void write_quant(std::vector<std::uint8_t>& out, int id, const std::vector<std::uint8_t>& table) {
  marker(out, 0xDB);
  put_u16(out, 67);
  out.push_back(static_cast<std::uint8_t>(id));
  for (int k = 0; k < 64; ++k) out.push_back(table[kZigZag[k]]);
}

void write_huffman(std::vector<std::uint8_t>& out, const HuffmanSpec& spec) {
  marker(out, 0xC4);
  put_u16(out, static_cast<std::uint32_t>(2 + 1 + 16 + spec.symbols.size()));
  out.push_back(spec.id);
  out.insert(out.end(), spec.counts.begin(), spec.counts.end());
  out.insert(out.end(), spec.symbols.begin(), spec.symbols.end());
}

}  // namespace

std::vector<std::uint8_t> jpeg_quant_table(int table, std::int64_t quality) {
  const std::int64_t q = std::clamp<std::int64_t>(quality, 1, 100);
  const std::int64_t f = q < 50 ? 5000 / q : 200 - 2 * q;
  const auto& base = table == 0 ? kLuminanceQuant : kChrominanceQuant;
  std::vector<std::uint8_t> out(64);
  for (int i = 0; i < 64; ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>((base[i] * f + 50) / 100, 1, 255));
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::int64_t quality) {
  if (width == 0 || height == 0 || width > 65535 || height > 65535)
    return tl::unexpected(fmt::format("JPEG cannot hold a picture of {} x {} pixels", width, height));
  if (rgb.size() < std::size_t{width} * height * 3)
    return tl::unexpected(
        fmt::format("the picture has {} bytes for {} x {} pixels", rgb.size(), width, height));
  const std::vector<std::uint8_t> luma_q = jpeg_quant_table(0, quality),
                                  chroma_q = jpeg_quant_table(1, quality);
  static const HuffmanCodes& dc_l = *new HuffmanCodes(codes_of(dc_luminance()));
  static const HuffmanCodes& ac_l = *new HuffmanCodes(codes_of(ac_luminance()));
  static const HuffmanCodes& dc_c = *new HuffmanCodes(codes_of(dc_chrominance()));
  static const HuffmanCodes& ac_c = *new HuffmanCodes(codes_of(ac_chrominance()));

  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{width} * height / 4 + 1024);
  marker(out, 0xD8);
  marker(out, 0xE0);
  put_u16(out, 16);
  for (char ch : std::string_view("JFIF\0", 5)) out.push_back(static_cast<std::uint8_t>(ch));
  out.insert(out.end(), {0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
  marker(out, 0xC0);
  put_u16(out, 17);
  out.push_back(8);
  put_u16(out, height);
  put_u16(out, width);
  out.push_back(3);
  out.insert(out.end(), {1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
  write_quant(out, 0, luma_q);
  write_quant(out, 1, chroma_q);
  write_huffman(out, dc_luminance());
  write_huffman(out, ac_luminance());
  write_huffman(out, dc_chrominance());
  write_huffman(out, ac_chrominance());
  marker(out, 0xDA);
  put_u16(out, 12);
  out.push_back(3);
  out.insert(out.end(), {1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

  Component comps[3] = {{{}, 0, &dc_l, &ac_l}, {{}, 0, &dc_c, &ac_c}, {{}, 0, &dc_c, &ac_c}};
  set_scales(comps[0], luma_q);
  set_scales(comps[1], chroma_q);
  set_scales(comps[2], chroma_q);
  BitWriter bits(out);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  (avx2 ? encode_scan_avx2 : encode_scan_generic)(rgb, width, height, comps, bits);
  bits.flush();
  marker(out, 0xD9);
  return out;
}

}  // namespace talvoro::read
