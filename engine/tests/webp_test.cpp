// WebP pictures through the platform's codec: libwebp on the development host, the Windows
// Imaging Component on Windows. The pictures are written at build time by Python's imaging library.

#include "os/webp.h"

#include <gtest/gtest.h>

#include "os/files.h"
#include "test_paths.h"

namespace talvoro::os {
namespace {

std::vector<std::uint8_t> fixture(const char* name) {
  auto bytes = read_file_bytes(testing::build_path("fixtures/pictures") / name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

TEST(Webp, AStillPictureAndTheFirstFrameOfAnAnimation) {
  const std::vector<std::uint8_t> still = fixture("still.webp");
  auto size = webp_size(still);
  if (!size && size.error() == "no WebP codec on this system")
    GTEST_SKIP() << "this system has no WebP codec; WebP pictures are refused with that reason";
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{24, 16}));
  auto picture = decode_webp(still);
  ASSERT_TRUE(picture) << picture.error();
  ASSERT_EQ(picture->width, 24u);
  ASSERT_EQ(picture->height, 16u);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 24; ++x) {
      const std::uint8_t* p = &picture->rgba[(std::size_t{y} * 24 + x) * 4];
      const int alpha = x < 20 ? 255 : 128;
      ASSERT_EQ(p[3], alpha) << x << "," << y;
      // Lossless: exact where opaque; a codec that works premultiplied may round the others.
      const int tolerance = alpha == 255 ? 0 : 2;
      ASSERT_NEAR(p[0], int(x * 10), tolerance) << x << "," << y;
      ASSERT_NEAR(p[1], int(y * 15), tolerance) << x << "," << y;
      ASSERT_NEAR(p[2], 77, tolerance) << x << "," << y;
    }
  auto animated = decode_webp(fixture("animated.webp"));
  ASSERT_TRUE(animated) << animated.error();
  ASSERT_EQ(animated->width, 8u);
  ASSERT_EQ(animated->height, 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(animated->rgba.begin(), animated->rgba.begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(Webp, DataThatIsNoWebPictureGivesTheCodecsReason) {
  std::vector<std::uint8_t> broken = fixture("still.webp");
  broken.resize(20);
  const std::string garbage = std::string("RIFF\x20\0\0\0WEBPVP8 ", 16) + std::string(16, '\x55');
  for (const auto& bytes : {broken, std::vector<std::uint8_t>(garbage.begin(), garbage.end())}) {
    auto size = webp_size(bytes);
    auto picture = decode_webp(bytes);
    ASSERT_FALSE(picture);
    EXPECT_FALSE(picture.error().empty());
    if (!size) {
      EXPECT_FALSE(size.error().empty());
    }
  }
}

}  // namespace
}  // namespace talvoro::os
