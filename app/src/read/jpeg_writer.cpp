#include "read/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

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

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t bits, int count) {
    acc_ = (acc_ << count) | (bits & ((1u << count) - 1));
    filled_ += count;
    while (filled_ >= 8) {
      filled_ -= 8;
      const auto byte = static_cast<std::uint8_t>(acc_ >> filled_);
      out_.push_back(byte);
      if (byte == 0xFF) out_.push_back(0x00);  // a data byte 0xFF is followed by a zero
    }
  }
  // The last byte is filled with one bits.
  void flush() {
    if (filled_ > 0) put(0x7F, 8 - filled_);
  }

 private:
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
  int a = v < 0 ? -v : v;
  int n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  return n;
}

std::uint32_t magnitude_bits(int v, int size) {
  return v < 0 ? static_cast<std::uint32_t>(v + (1 << size) - 1) : static_cast<std::uint32_t>(v);
}

// The 8-point transform without normalisation: G[k] = sum x[n] cos((2n+1) k pi / 16).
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
  void run(const float* x, std::ptrdiff_t step, float* g, std::ptrdiff_t out_step) const {
    const float s0 = x[0] + x[7 * step], s1 = x[step] + x[6 * step], s2 = x[2 * step] + x[5 * step],
                s3 = x[3 * step] + x[4 * step];
    const float d[4] = {x[0] - x[7 * step], x[step] - x[6 * step], x[2 * step] - x[5 * step],
                        x[3 * step] - x[4 * step]};
    g[0] = s0 + s1 + s2 + s3;
    g[4 * out_step] = c4 * (s0 - s1 - s2 + s3);
    g[2 * out_step] = c2 * (s0 - s3) + c6 * (s1 - s2);
    g[6 * out_step] = c6 * (s0 - s3) - c2 * (s1 - s2);
    for (int k = 0; k < 4; ++k) {
      g[(2 * k + 1) * out_step] = odd[k][0] * d[0] + odd[k][1] * d[1] + odd[k][2] * d[2] + odd[k][3] * d[3];
    }
  }
};

const Dct8& dct8() {
  static const Dct8& d = *new Dct8;
  return d;
}

struct Component {
  std::array<float, 64> scale;  // 1 / (quantiser times the transform's normalisation), zig-zag order
  int dc_previous = 0;
  const HuffmanCodes* dc = nullptr;
  const HuffmanCodes* ac = nullptr;
};

// Multiplying by these is the division by the quantiser, and the transform's 1/4 C(u) C(v).
std::array<float, 64> scales(const std::vector<std::uint8_t>& quant) {
  std::array<float, 64> out{};
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0, cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
      out[u * 8 + v] = static_cast<float>(cu * cv / (quant[u * 8 + v] * 4.0));
    }
  }
  std::array<float, 64> zigzag{};
  for (int k = 0; k < 64; ++k) zigzag[k] = out[kZigZag[k]];
  return zigzag;
}

// Halves away from zero, without a branch or the library call.
int round_to_int(float v) {
  return static_cast<int>(v + std::copysign(0.5f, v));
}

void encode_block(const float* samples, Component& c, BitWriter& bits) {
  float tmp[64], coef[64];
  const Dct8& dct = dct8();
  for (int r = 0; r < 8; ++r) dct.run(samples + r * 8, 1, tmp + r * 8, 1);
  for (int col = 0; col < 8; ++col) dct.run(tmp + col, 8, coef + col, 8);
  int q[64];  // zig-zag order
  for (int k = 0; k < 64; ++k) q[k] = round_to_int(coef[kZigZag[k]] * c.scale[k]);
  int last = 63;
  while (last > 0 && q[last] == 0) --last;

  const int diff = q[0] - c.dc_previous;
  c.dc_previous = q[0];
  const int dc_size = category(diff);
  bits.put(c.dc->code[dc_size], c.dc->length[dc_size]);
  if (dc_size) bits.put(magnitude_bits(diff, dc_size), dc_size);

  int run = 0;
  for (int k = 1; k <= last; ++k) {
    const int v = q[k];
    if (v == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      bits.put(c.ac->code[0xF0], c.ac->length[0xF0]);
      run -= 16;
    }
    const int size = category(v);
    const int symbol = (run << 4) | size;
    bits.put(c.ac->code[symbol], c.ac->length[symbol]);
    bits.put(magnitude_bits(v, size), size);
    run = 0;
  }
  if (last < 63) bits.put(c.ac->code[0x00], c.ac->length[0x00]);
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

  Component comps[3] = {{scales(luma_q), 0, &dc_l, &ac_l},
                        {scales(chroma_q), 0, &dc_c, &ac_c},
                        {scales(chroma_q), 0, &dc_c, &ac_c}};
  BitWriter bits(out);
  float block[3][64];
  for (std::uint32_t by = 0; by < height; by += 8) {
    for (std::uint32_t bx = 0; bx < width; bx += 8) {
      const bool whole = bx + 8 <= width && by + 8 <= height;
      for (int y = 0; y < 8; ++y) {
        // Blocks past the picture's edge repeat its last row and column.
        const std::uint32_t sy = whole ? by + y : std::min(by + y, height - 1);
        const std::uint8_t* row = rgb.data() + std::size_t{sy} * width * 3;
        for (int x = 0; x < 8; ++x) {
          const std::uint32_t sx = whole ? bx + x : std::min(bx + x, width - 1);
          const float r = row[sx * 3], g = row[sx * 3 + 1], b = row[sx * 3 + 2];
          block[0][y * 8 + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
          block[1][y * 8 + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
          block[2][y * 8 + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
        }
      }
      for (int c = 0; c < 3; ++c) encode_block(block[c], comps[c], bits);
    }
  }
  bits.flush();
  marker(out, 0xD9);
  return out;
}

}  // namespace talvoro::read
