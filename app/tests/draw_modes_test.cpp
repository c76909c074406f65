#include "draw_modes.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "draw_modes_fixture.h"
#include "os/env.h"
#include "overlay/highlight_drawing.h"
#include "presence/pill_drawing.h"

namespace talvoro {
namespace {

TEST_F(DrawModes, RenderPillWritesTheSampleSheet) {
  auto file = dir_ / "p.png";
  EXPECT_EQ(run_render_pill({"--render-pill", os::path_to_utf8(file)}), 0);
  auto png = read_png(file);
  EXPECT_EQ(png.width, 360);
  EXPECT_EQ(png.height, 380);
  // Background, then the first pill's dark body.
  EXPECT_EQ(png.at(2, 2), (std::vector<int>{235, 235, 235, 255}));
  EXPECT_LT(png.at(180, 42)[0], 60);
}

TEST_F(DrawModes, RenderHighlightWritesTheSampleOnGrey) {
  auto file = dir_ / "h.png";
  EXPECT_EQ(run_render_highlight({"--render-highlight", os::path_to_utf8(file)}), 0);
  auto png = read_png(file);
  EXPECT_EQ(png.width, 336);
  EXPECT_EQ(png.height, 128);
  EXPECT_EQ(png.at(335, 0), (std::vector<int>{128, 128, 128, 255}));
  auto line = png.at(15, 80);
  EXPECT_EQ(line, (std::vector<int>{255, 122, 0, 255}));
}

TEST_F(DrawModes, DefaultFileNamesInTheCurrentFolder) {
  EXPECT_EQ(run_write_ico({"bridge", "--write-ico"}), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "Talvoro.ico"), 419110u);
  EXPECT_EQ(run_render_pill({"--render-pill"}), 0);
  EXPECT_EQ(read_png(dir_ / "pill.png").width, 360);
  EXPECT_EQ(run_render_highlight({"--render-highlight"}), 0);
  EXPECT_EQ(read_png(dir_ / "highlight.png").height, 128);
}

TEST_F(DrawModes, WriteIcoFailureIsExitCodeOne) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(run_write_ico({"--write-ico", os::path_to_utf8(dir_ / "file" / "sub" / "t.ico")}), 1);
  EXPECT_EQ(run_write_ico({"--write-ico", os::path_to_utf8(dir_ / "new" / "t.ico")}), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "new" / "t.ico"));
}

TEST_F(DrawModes, UnwritableRenderTargetsAreNotReported) {
  EXPECT_EQ(run_render_pill({"--render-pill", os::path_to_utf8(dir_ / "missing" / "p.png")}), 0);
  EXPECT_EQ(run_render_highlight({"--render-highlight", os::path_to_utf8(dir_ / "missing" / "h.png")}), 0);
}

TEST_F(DrawModes, PicturesMatchTheGoldenFiles) {
  // States and texts that pass through no translation.
  for (const char* state : {"listen", "stop"}) {
    auto pill = presence::draw_pill(state, "Слушаю: говорите", "Файл сохранён в Документы", false, 0.3, 1.5f,
                                    510, 96);
    ASSERT_TRUE(pill);
    // Premultiplied pixels are the picture over black.
    std::vector<std::uint8_t> on_black = pill->data;
    for (std::size_t i = 3; i < on_black.size(); i += 4) on_black[i] = 255;
    expect_like_golden((std::string("pill_") + state + ".png").c_str(), on_black, pill->width, pill->height);
  }
  auto highlight = overlay::draw_highlight(500, 500, 800, 560, "Count here", 1);
  expect_like_golden("highlight.png", overlay::flatten_on_grey(highlight), highlight.width, highlight.height);
}

}  // namespace
}  // namespace talvoro
