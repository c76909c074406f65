#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../font_fixture.h"
#include "ocr/ocr_image.h"
#include "os/capture.h"
#include "os/env.h"
#include "os/sim/desktop.h"
#include "os/sim/ocr_stand_in.h"
#include "os/sim/scene.h"
#include "gfx/image_file.h"
#include "gfx/scene_text.h"

namespace talvoro::ocr {
namespace {

using namespace std::chrono_literals;

// The stand-in desktop's own pixels, as the capture sees them.
std::vector<std::uint8_t> screen_pixels() {
  auto source = os::make_desktop_frame_source();
  auto size = source->open();
  EXPECT_TRUE(size);
  os::AcquireResult r = source->acquire(0ms);
  auto* image = std::get_if<os::AcquireImage>(&r);
  EXPECT_NE(image, nullptr);
  std::vector<std::uint8_t> out(image->bytes, image->bytes + image->pitch * size->height);
  source->release();
  return out;
}

std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& screen, std::int32_t screen_w, std::int32_t l,
                               std::int32_t t, std::int32_t r, std::int32_t b) {
  std::vector<std::uint8_t> out;
  for (std::int32_t y = t; y < b; ++y) {
    const std::uint8_t* row = screen.data() + (std::size_t(y) * screen_w + l) * 4;
    out.insert(out.end(), row, row + std::size_t(r - l) * 4);
  }
  return out;
}

class TesseractOnTheStandIn : public ::testing::Test {
 protected:
  TesseractOnTheStandIn() : windir_("WINDIR", fixture_windir()) {
    gfx::install_scene_text_renderer();
    os::sim::set_ocr_script(std::nullopt);
  }
  ~TesseractOnTheStandIn() override {
    os::sim::set_ocr_profile_languages({"en-US"});
    os::sim::desktop().reset();
  }
  os::ScopedEnvVar windir_;
};

TEST_F(TesseractOnTheStandIn, ReadsEnglishAndRussianWordsNearTheirPlace) {
  auto scene = os::sim::parse_scene(R"({
    "windows": [{"id": "notes", "title": "Notes", "rect": [100, 100, 700, 400], "paint": [
      {"rect": [20, 20, 580, 60], "text": "Quarterly report is ready", "size": 22},
      {"rect": [20, 90, 580, 130], "text": "Позвонить в банк завтра", "size": 22},
      {"rect": [20, 160, 580, 200], "text": "Meeting at 10:30", "size": 22, "color": "#203080"}
    ]}]})",
                                    "test");
  ASSERT_TRUE(scene) << scene.error().text();
  os::sim::desktop().load(std::move(*scene));
  os::sim::set_ocr_profile_languages({"ru", "en-US"});
  OcrStore store([] { return create_ocr_engines(std::nullopt); });
  ASSERT_EQ(store.language_label(), "ru+en-US");

  std::vector<std::uint8_t> screen = screen_pixels();
  std::vector<std::uint8_t> window = crop(screen, 1920, 100, 100, 700, 400);
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < window.size(); i += 4)
    rgba.insert(rgba.end(), {window[i + 2], window[i + 1], window[i], 255});
  (void)gfx::write_image_file(TALVORO_BINARY_DIR "/ocr_tesseract_window.png", rgba, 600, 300);

  std::vector<OcrLine> lines = ocr_image(store, window, 600, 300, 100, 100);
  struct Want {
    std::string text;
    std::int64_t top;  // where the paint's rectangle starts on screen
  };
  const Want want[] = {
      {"Quarterly report is ready", 120}, {"Позвонить в банк завтра", 190}, {"Meeting at 10:30", 260}};
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].text, want[i].text);
    // The glyphs start at the paint's left edge and sit inside its 40-pixel band.
    EXPECT_NEAR(lines[i].box.left, 120, 3) << want[i].text;
    EXPECT_GE(lines[i].box.top, want[i].top) << want[i].text;
    EXPECT_LE(lines[i].box.bottom, want[i].top + 30) << want[i].text;
    EXPECT_EQ(lines[i].words.front().box.left, lines[i].box.left) << want[i].text;
  }
}

}  // namespace
}  // namespace talvoro::ocr
