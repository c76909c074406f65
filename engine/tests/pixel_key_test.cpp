#include "cv/pixel_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "painted_picture.h"
#include "pixel_hash_cases.h"

namespace talvoro::cv {
namespace {

using testing::noise_picture;

TEST(HashPixels, AgreesWithPythonsSipHash) {
  for (const PixelHashCase& c : kPixelHashCases) {
    std::vector<std::uint8_t> bytes(c.length);
    for (std::size_t i = 0; i < c.length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xff);
    EXPECT_EQ(hash_pixels(bytes), c.hash) << c.length;
  }
}

TEST(CropPixels, ClampsToThePicture) {
  const testing::Painted pic = noise_picture(10, 8, 3);
  struct Case {
    const char* name;
    std::int64_t x1, y1, x2, y2;
    std::size_t want_x, want_y, want_w, want_h;
  } cases[] = {
      {"inside", 2, 1, 6, 4, 2, 1, 4, 3},
      {"partly left of and above the picture", -3, -2, 4, 3, 0, 0, 4, 3},
      {"past the right and bottom edges", 7, 5, 40, 40, 7, 5, 3, 3},
      {"wholly outside", 20, 20, 30, 30, 10, 8, 0, 0},
      {"right edge at the left edge", 5, 1, 5, 4, 5, 1, 0, 3},
      {"right edge left of the left edge", 5, 1, 3, 4, 5, 1, 0, 3},
      {"negative right edge", -5, 0, -1, 4, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    for (std::size_t bpp : {std::size_t{3}, std::size_t{4}}) {
      const Crop crop = crop_pixels(pic.pixels(), pic.width, pic.height, c.x1, c.y1, c.x2, c.y2, bpp);
      EXPECT_EQ(crop.width, c.want_w) << c.name << " " << bpp;
      EXPECT_EQ(crop.height, c.want_h) << c.name << " " << bpp;
      ASSERT_EQ(crop.bytes.size(), c.want_w * c.want_h * bpp) << c.name << " " << bpp;
      for (std::size_t y = 0; y < crop.height; ++y) {
        for (std::size_t x = 0; x < crop.width; ++x) {
          for (std::size_t ch = 0; ch < bpp; ++ch) {
            const std::size_t from = ((c.want_y + y) * pic.width + c.want_x + x) * 4 + ch;
            ASSERT_EQ(crop.bytes[(y * crop.width + x) * bpp + ch], pic.bgra[from])
                << c.name << " " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(PixelKey, SamePixelsSameKeyWhateverTheBytesPerPixel) {
  const testing::Painted pic = noise_picture(40, 30, 5);
  auto key = [&](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::size_t bpp) {
    const Crop c = crop_pixels(pic.pixels(), pic.width, pic.height, x1, y1, x2, y2, bpp);
    return pixel_key(c.bytes, c.width, c.height, bpp);
  };
  EXPECT_EQ(key(3, 4, 23, 19, 3), key(3, 4, 23, 19, 4));
  // Only the even columns of the even rows count...
  testing::Painted changed = pic;
  changed.set(4, 5, 0x123456);      // an odd row of the crop from (3, 4)
  changed.set(3 + 3, 4, 0x654321);  // an odd column
  const Crop a = crop_pixels(changed.pixels(), 40, 30, 3, 4, 23, 19, 4);
  EXPECT_EQ(pixel_key(a.bytes, a.width, a.height, 4), key(3, 4, 23, 19, 4));
  changed.set(3 + 2, 4 + 2, 0x010203);
  const Crop b = crop_pixels(changed.pixels(), 40, 30, 3, 4, 23, 19, 4);
  EXPECT_NE(pixel_key(b.bytes, b.width, b.height, 4), key(3, 4, 23, 19, 4));
  // ...and the size is mixed in: one more column that the half sample does not see changes it.
  EXPECT_NE(key(3, 4, 23, 19, 4), key(3, 4, 24, 19, 4));
  // Alpha is never read.
  testing::Painted clear = pic;
  for (std::size_t i = 3; i < clear.bgra.size(); i += 4) clear.bgra[i] = 0;
  const Crop c = crop_pixels(clear.pixels(), 40, 30, 3, 4, 23, 19, 4);
  EXPECT_EQ(pixel_key(c.bytes, c.width, c.height, 4), key(3, 4, 23, 19, 3));
}

}  // namespace
}  // namespace talvoro::cv
