#include "gfx/icons.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../../engine/tests/test_paths.h"
#include "shell/icon_file.h"

namespace talvoro::gfx {
namespace {

std::uint32_t u32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

const std::uint8_t* at(const std::vector<std::uint8_t>& bmp, std::uint32_t size, std::uint32_t x,
                       std::uint32_t y) {
  return &bmp[(std::size_t{y} * size + x) * 4];
}

TEST(IconBitmap, CornersAreTransparentAndTheCentreIsThePupil) {
  for (std::uint32_t size : {16u, 32u, 64u, 256u}) {
    auto bmp = icon_bitmap(size, "active");
    ASSERT_EQ(bmp.size(), std::size_t{size} * size * 4);
    for (auto [x, y] : {std::pair{0u, 0u}, {size - 1, 0u}, {0u, size - 1}, {size - 1, size - 1}})
      EXPECT_EQ(at(bmp, size, x, y)[3], 0) << size;
    const std::uint8_t* c = at(bmp, size, size / 2, size / 2);
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{15, 27, 42, 255})) << size;
  }
  EXPECT_TRUE(icon_bitmap(0, "active").empty());
}

TEST(IconBitmap, PointerOnlyFromThirtyTwoPixels) {
  // The pointer fill colour sits at unit (38, 44), below right of the pupil.
  auto has_orange = [](std::uint32_t size) {
    auto bmp = icon_bitmap(size, "active");
    const std::uint8_t* p = at(bmp, size, size * 38 / 64, size * 44 / 64);
    return p[0] > 200 && p[1] > 140 && p[1] < 200 && p[2] < 100;
  };
  EXPECT_FALSE(has_orange(16));
  EXPECT_FALSE(has_orange(24));
  EXPECT_TRUE(has_orange(32));
  EXPECT_TRUE(has_orange(64));
}

TEST(IconBitmap, StateChangesOnlyTheIris) {
  auto active = icon_bitmap(32, "active"), paused = icon_bitmap(32, "paused");
  auto readonly = icon_bitmap(32, "readonly"), other = icon_bitmap(32, "whatever");
  EXPECT_EQ(active, other);
  int differing = 0;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      if (std::equal(at(active, 32, x, y), at(active, 32, x, y) + 4, at(paused, 32, x, y))) continue;
      ++differing;
      float dx = x + 0.5f - 16, dy = y + 0.5f - 16;
      EXPECT_LE(dx * dx + dy * dy, 6.0f * 6.0f) << x << "," << y;  // iris radius 10.5 units = 5.25 px
    }
  EXPECT_GT(differing, 20);
  const std::uint8_t* iris = at(readonly, 32, 16 + 4, 16);
  EXPECT_EQ((std::vector<int>{iris[0], iris[1], iris[2]}), (std::vector<int>{240, 170, 30}));
}

TEST(IconFile, LayoutOfTheTenImages) {
  std::string b = shell::icon_file_bytes();
  ASSERT_EQ(b.size(), 419110u);
  EXPECT_EQ(u16(b, 0), 0u);
  EXPECT_EQ(u16(b, 2), 1u);
  EXPECT_EQ(u16(b, 4), 10u);
  std::uint32_t expected_offset = 166;
  for (std::size_t i = 0; i < 10; ++i) {
    std::size_t e = 6 + 16 * i;
    std::uint32_t size = shell::kIconSizes[i];
    std::uint32_t mask_row = (size + 31) / 32 * 4;
    std::uint32_t bytes = 40 + 4 * size * size + mask_row * size;
    EXPECT_EQ(static_cast<std::uint8_t>(b[e]), size == 256 ? 0 : size);
    EXPECT_EQ(static_cast<std::uint8_t>(b[e + 1]), size == 256 ? 0 : size);
    EXPECT_EQ(u16(b, e + 4), 1u);
    EXPECT_EQ(u16(b, e + 6), 32u);
    EXPECT_EQ(u32(b, e + 8), bytes);
    EXPECT_EQ(u32(b, e + 12), expected_offset);
    std::size_t img = expected_offset;
    EXPECT_EQ(u32(b, img), 40u);
    EXPECT_EQ(u32(b, img + 4), size);
    EXPECT_EQ(u32(b, img + 8), 2 * size);
    EXPECT_EQ(u16(b, img + 14), 32u);
    EXPECT_EQ(u32(b, img + 20), (mask_row + 4 * size) * size);
    // Rows bottom-up in blue, green, red, alpha: the first stored row is the bitmap's last.
    auto bmp = icon_bitmap(size, "active");
    std::size_t mid = size / 2;
    const std::uint8_t* src = at(bmp, size, static_cast<std::uint32_t>(mid), size - 1);
    std::size_t dst = img + 40 + mid * 4;
    EXPECT_EQ(static_cast<std::uint8_t>(b[dst]), src[2]);
    EXPECT_EQ(static_cast<std::uint8_t>(b[dst + 2]), src[0]);
    EXPECT_EQ(static_cast<std::uint8_t>(b[dst + 3]), src[3]);
    std::size_t mask = img + 40 + 4 * size * size;
    EXPECT_EQ(b.find_first_not_of('\0', mask),
              mask + mask_row * size == b.size() ? std::string::npos : mask + mask_row * size);
    expected_offset += bytes;
  }
  EXPECT_EQ(u32(b, 6 + 12), 166u);
  EXPECT_EQ(u32(b, 6 + 8), 1128u);
}

// talvoro.exe carries the icon file as its icon resource, from the source tree: the copy there is
// what the program writes.
TEST(IconFile, TheProgramsResourceIsTheFileItWrites) {
  std::ifstream in(testing::source_path("app/resources/Talvoro.ico"), std::ios::binary);
  ASSERT_TRUE(in) << "app/resources/Talvoro.ico";
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(stored == shell::icon_file_bytes()) << "write it again with talvoro --write-ico";
}

TEST(IconFile, WritesIntoNewFoldersAndReportsFailures) {
  auto dir = std::filesystem::temp_directory_path() / "talvoro-icon-test";
  std::filesystem::remove_all(dir);
  auto file = dir / "a" / "b" / "Talvoro.ico";
  ASSERT_TRUE(shell::write_icon_file(file).has_value());
  EXPECT_EQ(std::filesystem::file_size(file), 419110u);
  // A file where the folder should be.
  auto blocked = dir / "a" / "b" / "Talvoro.ico" / "x.ico";
  auto r = shell::write_icon_file(blocked);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::OSError);
  std::filesystem::remove_all(dir);
}

class VectorIcons : public ::testing::Test {
 protected:
  ScopedFonts no_fonts_{{}, {}};
};

TEST_F(VectorIcons, EveryNameDrawsInsideItsBoxAndUnknownNamesDrawTheChevron) {
  const char* names[] = {"eye",     "key",      "home",     "link",   "copy",    "play",    "stop",
                         "image",   "pause",    "check",    "search", "history", "monitor", "pointer",
                         "warning", "settings", "keyboard", "open",   "Chevron"};
  Painter chevron(40, 40, 1);
  paint_vector_icon(chevron, "no such icon", 5, 5, 30, rgb(0xFFFFFF));
  for (const char* name : names) {
    Painter p(40, 40, 1);
    draw_icon(p, name, 5, 5, 30, rgb(0xFFFFFF));
    float inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
      for (std::uint32_t x = 0; x < 40; ++x) {
        float a = p.pixmap().pixel(x, y)[3];
        (x >= 3 && x < 37 && y >= 3 && y < 37 ? inside : outside) += a;
      }
    EXPECT_GT(inside, 255 * 10) << name;
    EXPECT_EQ(outside, 0) << name;
    bool is_chevron = std::string_view(name) == "open" || std::string_view(name) == "Chevron";
    EXPECT_EQ(p.pixels() == chevron.pixels(), is_chevron) << name;
  }
  EXPECT_FALSE(icon_code_point("Chevron").has_value());
  EXPECT_EQ(icon_code_point("chevron"), U'\uE76C');
}

TEST_F(VectorIcons, RingStrokeIsAtLeastTwoDevicePixels) {
  // At scale 2, size 16: 0.075 × 16 = 1.2 logical; at scale 1: 2 / 1 = 2.
  auto ring_alpha = [](float scale) {
    Painter p(static_cast<std::uint32_t>(40 * scale), static_cast<std::uint32_t>(40 * scale), scale);
    draw_ring(p, 10, 10, 16, rgb(0xFFFFFF), rgb(0xFFFFFF), "none", false, 0);
    // The ring's pixels along the row through the centre, left of the icon.
    float sum = 0;
    auto row = static_cast<std::uint32_t>(18 * scale);
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(13 * scale); ++x)
      sum += p.pixmap().pixel(x, row)[3] / 255.0f;
    return sum / scale;
  };
  EXPECT_NEAR(ring_alpha(1), 2.0, 0.25);
  EXPECT_NEAR(ring_alpha(2), 1.2, 0.25);
}

}  // namespace
}  // namespace talvoro::gfx
