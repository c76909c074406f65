// Answer pictures from parts of the screen: elements and windows of the map, regions and the
// whole screen, over the stand-in desktop with a frame the test paints.

#include <memory>

#include "act_fixture.h"
#include "answer/picture_source.h"
#include "answer/show_answer.h"
#include "capture/frame_access.h"
#include "capture/shared_capture.h"
#include "i18n/tr.h"
#include "map/freshness.h"
#include "map/window_list.h"

namespace talvoro::answer {
namespace {

using act::testing::kButton;
using map::WindowHandle;

class AnswerScreenSources : public act::testing::ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    set_frame(4000, 1200);
    auto c = capture_;
    engine().ports.frame_size = [c] { return capture::frame_size(*c); };
    engine().ports.copy_frame_region = [c](const map::MapRect& r) {
      return capture::copy_frame_region(*c, capture::PixelRect{r.left, r.top, r.right, r.bottom});
    };
    services_.engine = &engine();
    editor = add_app("Notes", "notes.exe", {100, 100, 900, 700});
    add(root(editor), kButton, "Save", {200, 150, 300, 180});
    game = add_app("Game", "game.exe", {1000, 100, 1600, 700});
    add(root(game), kButton, "Play", {1100, 200, 1200, 240});
    focus(editor);
    map::refresh_map_if_stale(engine(), true, false, std::nullopt);
    game_id = id_of_window(game);
    // Blocked after the map read it, as when the user adds it to the list meanwhile.
    blocklist::rebuild_blocklist({"game.exe"});
  }

  // Every pixel tells its place: red x / 16, green y / 8, blue 7.
  void set_frame(std::uint64_t w, std::uint64_t h) {
    std::lock_guard lock(capture_->frame_lock);
    capture::Frame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(w * h * 4);
    for (std::uint64_t y = 0; y < h; ++y)
      for (std::uint64_t x = 0; x < w; ++x) {
        std::uint8_t* p = &f.pixels[(y * w + x) * 4];
        p[0] = 7, p[1] = std::uint8_t(y / 8), p[2] = std::uint8_t(x / 16), p[3] = 0;
      }
    capture_->frame = std::move(f);
  }
  std::string id_of_window(WindowHandle w) {
    for (const map::ListedWindow& l : map::list_top_windows(engine()))
      if (l.handle == w) return l.id;
    return "";
  }
  // "WxH at (x, y)" from the picture's first pixel, or the error.
  std::string resolve(const std::string& source) {
    auto got = resolve_answer_picture(services_, source);
    if (!got) return got.error();
    const AnswerPicture& p = got->picture;
    std::string text = std::to_string(p.width) + "x" + std::to_string(p.height) + " at (" +
                       std::to_string(int(p.pixels[0]) * 16) + ", " + std::to_string(int(p.pixels[1]) * 8) +
                       ")";
    if (p.pixels[2] != 7 || p.pixels[3] != 255) text += " with a wrong pixel";
    if (got->blocked_hidden) text += " hidden";
    return text;
  }

  std::shared_ptr<capture::SharedCapture> capture_ =
      std::make_shared<capture::SharedCapture>(os::clock().now());
  PictureServices services_;
  WindowHandle editor = 0, game = 0;
  std::string game_id;
};

TEST_F(AnswerScreenSources, ElementsWindowsRegionsAndTheScreen) {
  const std::string save = id_of("Save"), notes = id_of_window(editor);
  ASSERT_FALSE(save.empty());
  ASSERT_FALSE(notes.empty());
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {"  " + save + "\t", "124x54 at (176, 136)"},
      {notes, "824x624 at (80, 88)"},
      {"w99", "LookupError: unknown element w99"},
      {"e12", "LookupError: unknown element e12"},
      {"7.7", "LookupError: unknown element 7.7"},
      {"screen", "4000x1200 at (0, 0) hidden"},
      {"100, 200, 500, 400", "400x200 at (96, 200)"},
      {"100.9,200,500,400.99", "400x200 at (96, 200)"},
      {"-50,-50,100,100", "100x100 at (0, 0)"},
      {"3500,1100,5000,1500", "500x100 at (3488, 1096)"},
      // Screen parts are neither limited nor fitted.
      {"0,0,3000,100", "3000x100 at (0, 0)"},
      {"5,5,5,50", "RuntimeError: no frame (a blocked app is in front, or the region is empty)"},
      // The centre is the middle of the two ends without overflowing on their sum.
      {"-9223372036854775808,0,9223372036854775807,10", "4000x10 at (0, 0)"},
      {"-99999999999999999999999,0,99999999999999999999999,10", "4000x10 at (0, 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.source), c.expected) << c.source;
}

TEST_F(AnswerScreenSources, BlockedApplicationsAreRefusedOrPaintedOver) {
  const std::string play = id_of("Play");
  ASSERT_FALSE(play.empty());
  ASSERT_FALSE(game_id.empty());
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {play, "PermissionError: blocked application"},
      // The window list leaves blocked windows out, so their ids name nothing.
      {game_id, "LookupError: unknown element " + game_id},
      // The centre on the game, though the region shows the editor too.
      {"700,100,1500,300", "PermissionError: blocked application"},
      // The centre on the editor: the game's part is painted black.
      {"500,100,1300,300", "800x200 at (496, 96) hidden"},
      {"100,100,900,700", "800x600 at (96, 96)"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.source), c.expected) << c.source;
  auto hidden = resolve_answer_picture(services_, "500,100,1300,300");
  ASSERT_TRUE(hidden);
  const AnswerPicture& p = hidden->picture;
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = &p.pixels[(std::size_t{y} * p.width + x) * 4];
    return std::vector<int>{px[0], px[1], px[2], px[3]};
  };
  EXPECT_EQ(pixel(600, 50), (std::vector<int>{0, 0, 0, 255})) << "inside the game's frame";
  EXPECT_EQ(pixel(100, 50), (std::vector<int>{(600 / 16), 150 / 8, 7, 255})) << "the editor";
}

TEST_F(AnswerScreenSources, TheAgentHearsWhichPicturesHadBlockedApplicationsPaintedOver) {
  AnswerPanelService service;
  auto [tx, rx] = uia::make_channel<AnswerMessage>();
  service.sender = tx;
  service.hold_key = "f13";
  tools::StepOutcome o = show_answer_panel(service, services_, "look",
                                           {"500,100,1300,300", "100,100,900,700", "700,100,1500,300"}, {});
  EXPECT_EQ(
      o.text,
      "answer shown at the right edge of the screen (4 chars, 2 pictures); the user scrolls it holding F13\n"
      "500,100,1300,300 (blocked applications hidden)\n"
      "not shown: 700,100,1500,300: PermissionError: blocked application");
}

TEST_F(AnswerScreenSources, NoFrameAndAFrameThatFallsShort) {
  {
    std::lock_guard lock(capture_->frame_lock);
    capture_->frame.reset();
  }
  EXPECT_EQ(resolve("screen"), "RuntimeError: no frame (a blocked app is in front, or the region is empty)");
  engine().ports.copy_frame_region = [](const map::MapRect&) {
    capture::Frame f;
    f.width = 10;
    f.height = 10;
    f.pixels.resize(10 * 9 * 4);
    return std::optional<capture::Frame>(f);
  };
  EXPECT_EQ(resolve("0,0,10,10"), "RuntimeError: bad frame");
}

}  // namespace
}  // namespace talvoro::answer
