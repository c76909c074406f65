#include "main/draw_modes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "answer/render_answer.h"
#include "base/utf.h"
#include "draw_modes_fixture.h"
#include "i18n/ui_language.h"
#include "os/env.h"
#include "os/windows.h"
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

TEST_F(DrawModes, RenderAnswerWritesTheSamplePanelOverGreen) {
  EXPECT_EQ(answer::sample_answer_text().size(), 460u);
  EXPECT_EQ(std::count(answer::sample_answer_text().begin(), answer::sample_answer_text().end(), '\n'), 12);
  auto file = dir_ / "a.png";
  EXPECT_EQ(run_render_answer({"--render-answer", os::path_to_utf8(file)}), 0);
  auto png = read_png(file);
  // The panel (460 wide, or 0.32 of a narrower screen) and 10 pixels of the backdrop on every side.
  const int panel = std::min(460, static_cast<int>(0.32 * os::system_metric(os::SystemMetric::CxScreen)));
  EXPECT_EQ(png.width, panel + 20);
  EXPECT_GT(png.height, 500);
  EXPECT_EQ(png.at(0, 0), (std::vector<int>{90, 110, 90, 255}));
  EXPECT_EQ(png.at(png.width - 1, png.height - 1), (std::vector<int>{90, 110, 90, 255}));
  // The panel's body: its dark background over the green, opaque.
  auto body = png.at(png.width / 2, 60);
  EXPECT_LT(body[0], 40);
  EXPECT_EQ(body[3], 255);
  // The sample picture at the foot of the text, centred: (x / 2, y, 180) in its middle.
  const int picture_h = 220 * std::min(1.0, (panel - 42) / 400.0);
  auto centre = png.at(png.width / 2, png.height - 10 - 30 - 8 - 4 - picture_h / 2);
  EXPECT_NEAR(centre[0], 100, 3);
  EXPECT_NEAR(centre[2], 180, 3);
}

TEST_F(DrawModes, PictureFilesNeedAnExtensionTheWriterKnows) {
  struct Case {
    const char* name;
    const char* signature;  // empty: nothing written
  } cases[] = {
      {"p.png", "\x89PNG"},   {"p.PNG", "\x89PNG"}, {"p.bmp", "BM"}, {"p.jpg", "\xff\xd8"},
      {"p.jpeg", "\xff\xd8"}, {"p.txt", ""},        {"p", ""},       {"p.png.gif", ""},
  };
  const std::vector<std::uint8_t> rgba(4 * 4 * 4, 128);
  for (const Case& c : cases) {
    auto written = gfx::write_image_file(dir_ / c.name, rgba, 4, 4);
    EXPECT_EQ(written.has_value(), *c.signature != '\0') << c.name;
    if (!written) {
      EXPECT_EQ(written.error().text(),
                "ValueError: unknown picture file extension: " + os::path_to_utf8(dir_ / c.name));
      EXPECT_FALSE(std::filesystem::exists(dir_ / c.name)) << c.name;
      continue;
    }
    std::ifstream in(dir_ / c.name, std::ios::binary);
    std::string head(std::strlen(c.signature), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, c.signature) << c.name;
  }
  // The render modes go the same way: a missing or unknown extension writes nothing and says nothing.
  for (const char* name : {"answer.txt", "answer"}) {
    EXPECT_EQ(run_render_answer({"--render-answer", os::path_to_utf8(dir_ / name)}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
  }
}

TEST_F(DrawModes, DefaultFileNamesInTheCurrentFolder) {
  EXPECT_EQ(run_write_ico({"bridge", "--write-ico"}), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "Talvoro.ico"), 419110u);
  EXPECT_EQ(run_render_pill({"--render-pill"}), 0);
  EXPECT_EQ(read_png(dir_ / "pill.png").width, 360);
  EXPECT_EQ(run_render_highlight({"--render-highlight"}), 0);
  EXPECT_EQ(read_png(dir_ / "highlight.png").height, 128);
  EXPECT_EQ(run_render_answer({"--render-answer"}), 0);
  EXPECT_GT(read_png(dir_ / "answer.png").width, 0);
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

TEST_F(DrawModes, AnswerPanelsMatchTheGoldenFiles) {
  // The panel's own texts pass through the interface language; the files hold the English ones.
  if (i18n::ui_language() != "en") GTEST_SKIP() << "the golden answer panels are in English";
  for (auto [scale, screen, name] : {std::tuple{1.0f, 1920, "answer_1.png"}, {2.0f, 3840, "answer_2.png"}}) {
    answer::RenderedPanel panel = answer::render_answer_sample(scale, screen);
    ASSERT_GT(panel.width, 0u);
    expect_like_golden(name, panel.rgba, panel.width, panel.height);
  }
}

TEST_F(DrawModes, APanelWithALongTitleEmojiCjkAndSymbolsMatchesItsGoldenFile) {
  if (i18n::ui_language() != "en") GTEST_SKIP() << "the golden answer panels are in English";
  // The title at the tool's limit of 60 characters; the text in faces the main face lacks.
  const std::string title = "Quarterly report for the northern region — revised figures!!";
  ASSERT_EQ(utf8_length(title), 60u);
  const std::string text =
      "# Готово 😀🎤🚀\n"
      "漢字 かな カナ · 한국어 · ✓ ✔ ★ ☂ ♫ → ⇒ ∑ ≠\n"
      "- **Emoji** after a word: done 👍\n"
      "- A variation selector and a joiner draw no box: ❤️ 👩‍💻";
  answer::RenderedPanel panel = answer::render_answer_panel(1.5f, 2560, text, title, {});
  ASSERT_GT(panel.width, 0u);
  expect_like_golden("answer_fallback.png", panel.rgba, panel.width, panel.height);
}

TEST_F(DrawModes, APanelInRightToLeftAndOtherScriptsMatchesItsGoldenFile) {
  if (i18n::ui_language() != "en") GTEST_SKIP() << "the golden answer panels are in English";
  // Hebrew and Arabic in the order they read, the scripts of the faces added for Windows, and
  // white space the main face lacks: room, no box. The title's tab and line break are blanks.
  const std::string title = "שלום\tעולם\nfrom Talvoro";
  const std::string text =
      "# שלום עולם\n"
      "גרסה 2.5 (חדשה) של Talvoro\n"
      "مرحبا بالعالم 123\n"
      "हिन्दी · ไทย · ሰላም · 𐌰𐌱𐌲\n"
      "漢字\u3000かな\u2009thin\u2028line\vtab\x01"
      "end";
  answer::RenderedPanel panel = answer::render_answer_panel(1.5f, 2560, text, title, {});
  ASSERT_GT(panel.width, 0u);
  expect_like_golden("answer_scripts.png", panel.rgba, panel.width, panel.height);
}

}  // namespace
}  // namespace talvoro
