#pragma once
// A temporary current folder with the fixture fonts in place, PNG reading and the comparison with
// the golden pictures, for the draw modes.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "os/env.h"
#include "os/files.h"
#include "gfx/fonts.h"
#include "gfx/image_file.h"

namespace talvoro {

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  std::vector<int> at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Needs stb_image's implementation in the including test file.
inline Png read_png(const std::filesystem::path& file) {
  Png png;
  std::string bytes;
  {
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(file.c_str(), L"rb");
#else
    f = std::fopen(file.c_str(), "rb");
#endif
    if (!f) return png;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  int channels = 0;
  unsigned char* data =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()), &png.width, &png.height, &channels, 4);
  if (data) {
    png.rgba.assign(data, data + static_cast<std::size_t>(png.width) * png.height * 4);
    stbi_image_free(data);
  }
  return png;
}

// Our own earlier output with the fixture fonts, so that a change of the drawing shows up; both
// builds must match it. TALVORO_UPDATE_GOLDEN=1 writes the files anew.
inline void expect_like_golden(const char* name, const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                               std::uint32_t h) {
  auto file = source_folder() / "app" / "tests" / "golden" / name;
  if (os::env_var("TALVORO_UPDATE_GOLDEN") == "1") {
    ASSERT_TRUE(gfx::write_image_file(file, rgba, w, h).has_value());
    return;
  }
  Png golden = read_png(file);
  ASSERT_EQ(golden.width, static_cast<int>(w)) << name;
  ASSERT_EQ(golden.height, static_cast<int>(h)) << name;
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    int d = std::abs(static_cast<int>(rgba[i]) - golden.rgba[i]);
    worst = std::max(worst, d);
    total += d;
  }
  EXPECT_LE(worst, 24) << name;
  EXPECT_LT(total / rgba.size(), 0.5) << name;
}

class DrawModes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("talvoro-draw-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  gfx::ScopedFonts fonts_{gfx::load_font_set(fixture_fonts_folder()),
                          gfx::load_overlay_fonts(fixture_fonts_folder())};
  std::filesystem::path dir_, previous_;
};

}  // namespace talvoro
