// PNG pictures of 16 bits per sample, decoded row by row to 8 bits: the same pixels as the general
// decoder gives, for every colour type, filter and transparency key.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/image_decode.h"

namespace talvoro::gfx {
namespace {

// Big-endian, as PNG stores its lengths and sizes and zlib its closing sum: 37 becomes 00 00 00
// 25.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  // The length counts the data alone, without the type and the sum.
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, 0);  // neither decoder checks the sum
}

// zlib data of stored (uncompressed) blocks.
std::vector<std::uint8_t> stored_zlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  // Runs at least once, so empty input still gets one final block of length 0.
  do {
    // A stored block's length field has 16 bits. The 9000 x 6 RGBA case has 6 rows of 72,001
    // bytes, 432,006 in total, which makes six full blocks and one of 38,796.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    out.push_back(at + n == raw.size() ? 1 : 0);
    // Low byte first, unlike put32, and then the same length with its bits inverted.
    out.push_back(static_cast<std::uint8_t>(n)), out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n)), out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes; a must be updated before b uses it. A single byte 1 gives
  // a = 2, b = 2 and the sum 0x00020002.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  put32(out, (b << 16) | a);
  return out;
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For left 10, above 20
// and above-left 15 the estimate is 15, so c wins. The decoder has to break ties the same way.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A 16-bit PNG of the colour type with samples that vary, row y filtered with filter y % 5.
std::vector<std::uint8_t> deep_png(std::uint32_t w, std::uint32_t h, std::uint8_t colour,
                                   const std::vector<std::uint8_t>& trns = {}) {
  const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
  // 37 RGB pixels make a row of 37 * 3 * 2 = 222 bytes, and a byte's left neighbour is 6 bytes
  // back: the same byte of the previous pixel.
  const std::size_t stride = std::size_t{w} * channels * 2, bpp = static_cast<std::size_t>(channels) * 2;
  std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(stride));
  std::uint32_t seed = 12345;
  for (auto& row : rows)
    for (auto& v : row) v = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  // A pixel of the key colour, so that the key is met.
  if (!trns.empty())
    for (std::size_t i = 0; i < trns.size(); ++i) rows[1][i] = trns[i];
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    const int filter = static_cast<int>(y % 5);
    raw.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours outside the picture count as 0. They come from the unfiltered rows, which are
      // what a decoder has rebuilt by the time it reaches this byte.
      const int x = rows[y][i], a = i >= bpp ? rows[y][i - bpp] : 0, b = y ? rows[y - 1][i] : 0,
                c = y && i >= bpp ? rows[y - 1][i - bpp] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
      // Wraps modulo 256: 5 - 10 is stored as 251, and the decoder's addition brings 5 back.
      raw.push_back(static_cast<std::uint8_t>(x - predicted));
    }
  }
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  // Bit depth and colour type, then zeros for the standard compression, the standard filters and
  // no interlacing.
  ihdr.insert(ihdr.end(), {16, colour, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (!trns.empty()) chunk(out, "tRNS", trns);
  // The data in two IDAT chunks, as encoders split it.
  const std::vector<std::uint8_t> z = stored_zlib(raw);
  chunk(out, "IDAT", {z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2)});
  chunk(out, "IDAT", {z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2), z.end()});
  chunk(out, "IEND", {});
  return out;
}

TEST(DeepPng, RowByRowGivesTheGeneralDecodersPixels) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"grey", deep_png(37, 11, 0)},
      {"grey with a key", deep_png(37, 11, 0, {0x12, 0x34})},
      {"grey and alpha", deep_png(37, 11, 4)},
      {"RGB", deep_png(37, 11, 2)},
      {"RGB with a key", deep_png(37, 11, 2, {1, 2, 3, 4, 5, 6})},
      {"RGBA", deep_png(37, 11, 6)},
      {"one pixel", deep_png(1, 1, 6)},
      {"a wide row in several stored blocks", deep_png(9000, 6, 6)},
  };
  // Eleven rows use each of the five filters at least twice; the single pixel has no neighbours at
  // all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tl::expected<RgbaImage, std::string> reference = decode_rgba(c.bytes);
    ASSERT_TRUE(reference) << reference.error();
    tl::expected<DecodedPixels, std::string> got = decode_rgba_pixels(c.bytes);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->width(), reference->width);
    EXPECT_EQ(got->height(), reference->height);
    const std::span<std::uint8_t> px = got->rgba();
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.end()), reference->rgba);
  }
  // The key colour is transparent.
  tl::expected<DecodedPixels, std::string> keyed =
      decode_rgba_pixels(deep_png(37, 11, 2, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(keyed);
  // Row 1, first pixel, alpha byte: 37 * 4 + 3 = 151. deep_png writes the key colour there, so a
  // keyed picture needs at least two rows.
  EXPECT_EQ(keyed->rgba()[std::size_t{37} * 4 + 3], 0);
}

TEST(DeepPng, BrokenDataIsRefusedWithAReason) {
  std::vector<std::uint8_t> bad_filter = deep_png(4, 3, 6);
  // The first row's filter byte follows the zlib header and the stored block's five bytes.
  const std::size_t idat = 8 + 25 + 8;
  bad_filter[idat + 2 + 5] = 9;
  std::vector<std::uint8_t> cut = deep_png(40, 30, 6);
  // A third of the file ends inside the first IDAT, so the rows run out early.
  cut.resize(cut.size() / 3);
  for (const auto& bytes : {bad_filter, cut}) {
    tl::expected<DecodedPixels, std::string> got = decode_rgba_pixels(bytes);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().empty());
  }
}

}  // namespace
}  // namespace talvoro::gfx
