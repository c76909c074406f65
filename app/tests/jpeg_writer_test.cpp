#include "read/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "read/lanczos.h"
#include "read/rgb_pixels.h"

namespace talvoro::read {
namespace {

// The standard's example tables in natural order (Annex K).
constexpr std::uint8_t kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Segment {
  std::uint8_t marker;
  std::vector<std::uint8_t> body;  // without the length
};

// The marker segments up to the scan, and the entropy-coded bytes after it.
std::vector<Segment> segments(const std::vector<std::uint8_t>& jpeg,
                              std::vector<std::uint8_t>* scan = nullptr) {
  std::vector<Segment> out;
  std::size_t i = 0;
  EXPECT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  out.push_back({0xD8, {}});
  i = 2;
  while (i + 4 <= jpeg.size()) {
    EXPECT_EQ(jpeg[i], 0xFF) << "at " << i;
    const std::uint8_t m = jpeg[i + 1];
    const std::size_t len = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    out.push_back({m, std::vector<std::uint8_t>(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + len)});
    i += 2 + len;
    if (m == 0xDA) break;
  }
  std::size_t end = jpeg.size() - 2;
  EXPECT_EQ(jpeg[end], 0xFF);
  EXPECT_EQ(jpeg[end + 1], 0xD9);
  if (scan) scan->assign(jpeg.begin() + i, jpeg.begin() + end);
  out.push_back({0xD9, {}});
  return out;
}

std::vector<std::uint8_t> test_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
      // Smooth gradients with a dark bar, as windows and text look.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1u));
      p[2] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 200 : 60);
    }
  }
  return rgb;
}

double mean_error(const std::vector<std::uint8_t>& a, const unsigned char* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(n);
}

TEST(JpegWriter, SegmentsInOrderWithTheirHeaders) {
  std::vector<std::uint8_t> rgb = test_picture(21, 9);
  auto jpeg = encode_jpeg(rgb, 21, 9, 50);
  ASSERT_TRUE(jpeg) << jpeg.error();
  std::vector<std::uint8_t> scan;
  std::vector<Segment> s = segments(*jpeg, &scan);
  std::vector<std::uint8_t> markers;
  for (const Segment& seg : s) markers.push_back(seg.marker);
  EXPECT_EQ(markers,
            (std::vector<std::uint8_t>{0xD8, 0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
  // JFIF 1.02, no density unit, 1:1, no thumbnail.
  EXPECT_EQ(s[1].body, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  // Baseline, 8-bit, 9 rows of 21, three components sampled 1 x 1 on tables 0, 1, 1.
  EXPECT_EQ(s[2].body, (std::vector<std::uint8_t>{8, 0, 9, 0, 21, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
  EXPECT_EQ(s[3].body[0], 0x00);
  EXPECT_EQ(s[4].body[0], 0x01);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(s[3].body[1 + k], kLuma[kZigZag[k]]) << k;
  std::vector<std::uint8_t> huffman_ids;
  for (int i = 5; i < 9; ++i) huffman_ids.push_back(s[i].body[0]);
  EXPECT_EQ(huffman_ids, (std::vector<std::uint8_t>{0x00, 0x10, 0x01, 0x11}));
  EXPECT_EQ(s[9].body, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
  // No restart marker or any other marker inside the scan: every 0xFF is stuffed.
  for (std::size_t i = 0; i + 1 < scan.size(); ++i) {
    if (scan[i] == 0xFF) {
      EXPECT_EQ(scan[i + 1], 0x00) << "at " << i;
    }
  }
}

TEST(JpegWriter, QualityScalesTheTables) {
  struct Case {
    std::int64_t quality;
    std::uint8_t first_luma;   // 16 in the standard table
    std::uint8_t last_chroma;  // 99
  };
  const Case cases[] = {
      {-5, 255, 255}, {0, 255, 255}, {1, 255, 255}, {49, 16, 101}, {50, 16, 99},
      {70, 10, 59},   {100, 1, 1},   {101, 1, 1},   {25, 32, 198},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jpeg_quant_table(0, c.quality)[0], c.first_luma) << c.quality;
    EXPECT_EQ(jpeg_quant_table(1, c.quality)[63], c.last_chroma) << c.quality;
    std::vector<std::uint8_t> rgb = test_picture(8, 8);
    auto jpeg = encode_jpeg(rgb, 8, 8, c.quality);
    ASSERT_TRUE(jpeg);
    std::vector<Segment> s = segments(*jpeg);
    EXPECT_EQ(s[3].body[1], c.first_luma) << c.quality;
    EXPECT_EQ(s[4].body[64], c.last_chroma) << c.quality;
  }
}

TEST(JpegWriter, DecodesToThePictureWithinTolerance) {
  struct Case {
    std::uint32_t w, h;
    std::int64_t quality;
    double max_mean_error;
  };
  const Case cases[] = {
      {1, 1, 70, 3.0}, {17, 9, 70, 6.0}, {64, 64, 90, 3.0}, {300, 200, 70, 6.0}, {300, 200, 100, 1.5},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgb = test_picture(c.w, c.h);
    auto jpeg = encode_jpeg(rgb, c.w, c.h, c.quality);
    ASSERT_TRUE(jpeg) << jpeg.error();
    int w = 0, h = 0, n = 0;
    unsigned char* decoded =
        stbi_load_from_memory(jpeg->data(), static_cast<int>(jpeg->size()), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, static_cast<int>(c.w));
    EXPECT_EQ(h, static_cast<int>(c.h));
    EXPECT_EQ(n, 3);
    EXPECT_LT(mean_error(rgb, decoded, rgb.size()), c.max_mean_error)
        << c.w << "x" << c.h << " q" << c.quality;
    stbi_image_free(decoded);
  }
}

TEST(JpegWriter, RefusesSidesJpegCannotHold) {
  std::vector<std::uint8_t> rgb(3 * 70000);
  EXPECT_FALSE(encode_jpeg(rgb, 0, 5, 70));
  EXPECT_FALSE(encode_jpeg(rgb, 5, 0, 70));
  EXPECT_EQ(encode_jpeg(rgb, 70000, 1, 70).error(), "JPEG cannot hold a picture of 70000 x 1 pixels");
  EXPECT_TRUE(encode_jpeg(rgb, 65535, 1, 70));
}

TEST(Lanczos, KeepsFlatColoursAndSmoothRamps) {
  // A flat colour stays exactly that colour, whatever the sizes.
  std::vector<std::uint8_t> flat(std::size_t{97} * 31 * 3);
  for (std::size_t i = 0; i < flat.size(); i += 3) {
    flat[i] = 10;
    flat[i + 1] = 128;
    flat[i + 2] = 250;
  }
  struct Size {
    std::uint32_t w, h;
  };
  for (Size s : {Size{64, 20}, Size{1, 1}, Size{97, 7}, Size{200, 31}}) {
    std::vector<std::uint8_t> out = resize_lanczos3(flat, 97, 31, s.w, s.h);
    ASSERT_EQ(out.size(), std::size_t{s.w} * s.h * 3);
    for (std::size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i], 10);
      ASSERT_EQ(out[i + 1], 128);
      ASSERT_EQ(out[i + 2], 250);
    }
  }
  // A horizontal ramp halved: output k sits at source x = 2k + 0.5, so it reads 2k + 0.5 (far
  // enough from the edges for the whole filter).
  std::vector<std::uint8_t> ramp(std::size_t{200} * 4 * 3);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c) ramp[(std::size_t{y} * 200 + x) * 3 + c] = static_cast<std::uint8_t>(x);
  std::vector<std::uint8_t> half = resize_lanczos3(ramp, 200, 4, 100, 2);
  for (std::uint32_t k = 5; k < 95; ++k) EXPECT_NEAR(half[k * 3], 2.0 * k + 0.5, 1.0) << k;
  // A one-pixel-wide strip keeps its width.
  EXPECT_EQ(resize_lanczos3(std::vector<std::uint8_t>(3 * 100, 7), 1, 100, 1, 50),
            std::vector<std::uint8_t>(3 * 50, 7));
}

// The screenshot resamples the desktop frame's bytes directly when it draws nothing on them: the
// same picture, byte for byte, as through an RGB copy.
TEST(Lanczos, FromTheFramesBytesAsFromTheirRgbCopy) {
  struct Size {
    std::uint32_t w, h, nw, nh;
  };
  for (Size s : {Size{1920, 1080, 1280, 720}, Size{97, 31, 64, 20}, Size{13, 9, 40, 30}, Size{1, 7, 1, 3}}) {
    std::vector<std::uint8_t> bgra(std::size_t{s.w} * s.h * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i)
      bgra[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    std::vector<std::uint8_t> rgb(std::size_t{s.w} * s.h * 3);
    bgra_to_rgb(bgra, rgb);
    EXPECT_EQ(resize_lanczos3_bgra(bgra, s.w, s.h, s.nw, s.nh), resize_lanczos3(rgb, s.w, s.h, s.nw, s.nh))
        << s.w << "x" << s.h;
  }
}

TEST(RgbPixels, EveryPixelLosesItsAlphaAndTurnsToRedGreenBlue) {
  // Lengths around the four pixels done at once, and the last ones done alone.
  for (std::size_t n : {0, 1, 3, 4, 5, 6, 7, 8, 9, 17, 1920}) {
    std::vector<std::uint8_t> bgra(n * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // One byte more than needed: it must stay as it was.
    std::vector<std::uint8_t> rgb(n * 3 + 1, 0xAB);
    bgra_to_rgb(bgra, std::span(rgb).first(n * 3));
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(rgb[i * 3], bgra[i * 4 + 2]) << n << " " << i;
      ASSERT_EQ(rgb[i * 3 + 1], bgra[i * 4 + 1]) << n << " " << i;
      ASSERT_EQ(rgb[i * 3 + 2], bgra[i * 4]) << n << " " << i;
    }
    EXPECT_EQ(rgb.back(), 0xAB) << n;
  }
}

TEST(Lanczos, FourChannelsResampleEachLikeThreeDo) {
  // Alpha is a channel like the others: the RGBA result is the RGB one with the alpha beside it,
  // to the bit.
  const std::uint32_t w = 53, h = 29;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4), rgb(std::size_t{w} * h * 3), alpha(rgb.size());
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = rgba[i * 4 + c] = static_cast<std::uint8_t>((i * (7 + c * 13)) % 256);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>((i * 31) % 256);
    for (int c = 0; c < 3; ++c) alpha[i * 3 + c] = rgba[i * 4 + 3];
  }
  for (auto [nw, nh] : {std::pair<std::uint32_t, std::uint32_t>{20, 11}, {53, 29}, {90, 7}}) {
    auto four = resize_lanczos3(rgba, w, h, nw, nh, 4);
    auto three = resize_lanczos3(rgb, w, h, nw, nh);
    auto a = resize_lanczos3(alpha, w, h, nw, nh);
    ASSERT_EQ(four.size(), std::size_t{nw} * nh * 4);
    for (std::size_t i = 0; i < std::size_t{nw} * nh; ++i) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(four[i * 4 + c], three[i * 3 + c]) << i;
      ASSERT_EQ(four[i * 4 + 3], a[i * 3]) << i;
    }
  }
}

}  // namespace
}  // namespace talvoro::read
