#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "blocklist/blocklist.h"
#include "capture/capture_loop.h"
#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "os/capture.h"
#include "os/sim/desktop.h"
#include "os/sim/scene.h"

namespace talvoro::capture {
namespace {

using namespace std::chrono_literals;
using os::Rect;
using os::sim::desktop;

void load(const std::string& json) {
  auto scene = os::sim::parse_scene(json, "test");
  ASSERT_TRUE(scene) << scene.error().text();
  desktop().load(std::move(*scene));
}

// The colour of one pixel of an image as 0xRRGGBB.
std::uint32_t rgb_at(const std::uint8_t* px, std::size_t pitch, int x, int y) {
  const std::uint8_t* p = px + y * pitch + x * 4;
  return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

struct Grabbed {
  std::vector<std::uint8_t> pixels;
  std::size_t pitch = 0;
  std::uint32_t at(int x, int y) const { return rgb_at(pixels.data(), pitch, x, y); }
};

std::optional<Grabbed> grab(os::FrameSource& source) {
  os::AcquireResult r = source.acquire(0ms);
  auto* image = std::get_if<os::AcquireImage>(&r);
  if (!image) return std::nullopt;
  const auto size = desktop().screen();
  Grabbed g{{image->bytes, image->bytes + image->pitch * size.height}, image->pitch};
  source.release();
  return g;
}

class SimCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop().reset(); }
  void TearDown() override { desktop().reset(); }
};

TEST_F(SimCaptureTest, ComposesWindowsInZOrderFromTheirPixels) {
  const auto dir = std::filesystem::temp_directory_path() / "talvoro_sim_capture";
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "icon.png").string();
  // 2 x 2 RGBA: red, green / blue, half-transparent white.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 4, rgba, 8));
  load(R"({"screen": {"width": 320, "height": 200}, "windows": [
    {"id": "top", "rect": [100, 50, 200, 150], "fill": "#102030",
     "paint": [{"rect": [10, 10, 30, 20], "color": "#ABCDEF"}, {"rect": [90, 90, 200, 200], "image": ")" +
       png + R"("}]},
    {"id": "plain", "rect": [0, 0, 120, 80]},
    {"id": "hidden", "rect": [0, 0, 320, 200], "fill": "#FF00FF", "visible": false},
    {"id": "back", "rect": [150, 0, 320, 200], "fill": "#00FF00",
     "children": [{"id": "panel", "rect": [250, 150, 400, 250], "fill": "#0000FF"}]},
    {"id": "far", "rect": [2147483000, 0, 2147483600, 10], "paint": [{"rect": [-2147483000, 0, 2000000000, 10],
     "color": "#000000"}]}
  ]})");
  auto source = os::make_desktop_frame_source();
  ASSERT_EQ(source->open(), (os::CaptureSize{320, 200}));
  auto g = grab(*source);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->pitch, 320u * 4);
  struct Case {
    int x, y;
    std::uint32_t rgb;
  } cases[] = {
      {5, 190, os::sim::kDesktopBackground},
      {5, 5, os::sim::kWindowFill},  // a window without pixels is white
      {105, 55, 0x102030},           // "top" covers "plain"
      {115, 65, 0xABCDEF},
      {130, 65, 0x102030},
      {160, 160, 0x00FF00},  // "top" ends at y 150
      {190, 140, 0xFF0000},  // the image's first pixel at (90, 90) of "top"
      {191, 140, 0x00FF00},
      {190, 141, 0x0000FF},
      {191, 141, 0x889098},  // half-transparent white over the window's fill
      {260, 160, 0x0000FF},  // the child over its parent
      {319, 199, 0x0000FF},
  };
  for (const auto& c : cases) EXPECT_EQ(g->at(c.x, c.y), c.rgb) << c.x << "," << c.y;
  // The window clips its drawings: only the image's first pixel lies inside.
  desktop().with_window(desktop().find_window("top"), [](os::sim::SimWindow& w) {
    w.pixels.paints[1].rect = {99, 99, 200, 200};
  });
  g = grab(*source);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->at(199, 149), 0xFF0000u);
  EXPECT_EQ(g->at(200, 149), 0x00FF00u);
  EXPECT_EQ(g->at(199, 150), 0x00FF00u);
  std::filesystem::remove_all(dir);
}

TEST_F(SimCaptureTest, NewImageOnlyWhenSomethingWasDrawn) {
  load(R"({"screen": {"width": 200, "height": 100}, "windows": [{"id": "w", "rect": [0, 0, 50, 50]}]})");
  auto source = os::make_desktop_frame_source();
  ASSERT_TRUE(source->open());
  EXPECT_TRUE(grab(*source));  // a fresh duplication starts with the whole desktop
  EXPECT_TRUE(std::holds_alternative<os::AcquireTimeout>(source->acquire(0ms)));
  const os::WindowHandle w = desktop().find_window("w");
  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"move", [&] { desktop().set_window_pos(w, os::kHwndTop, 10, 0, 0, 0, os::swp::kNoSize); }},
      {"repaint",
       [&] { desktop().with_window(w, [](os::sim::SimWindow& sw) { sw.pixels.fill = 0x123456; }); }},
      {"hide", [&] { desktop().with_window(w, [](os::sim::SimWindow& sw) { sw.visible = false; }); }},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_TRUE(grab(*source)) << s.what;
    EXPECT_FALSE(grab(*source)) << s.what;
  }
  // A new screen size ends the duplication; a new one has the new size.
  desktop().set_screen(os::sim::SimScreen{300, 100, {0, 0, 300, 100}, 96});
  auto lost = source->acquire(0ms);
  ASSERT_TRUE(std::holds_alternative<os::CaptureError>(lost));
  EXPECT_EQ(std::get<os::CaptureError>(lost).code, 0x887A0026);
  EXPECT_EQ(source->open(), (os::CaptureSize{300, 100}));
}

TEST_F(SimCaptureTest, SceneErrorsNameThePlace) {
  struct Case {
    const char* window;
    const char* error;
  } cases[] = {
      {R"({"fill": "red"})", "scene test: windows[0].fill: expected a colour \"#rrggbb\""},
      {R"({"fill": "#12345G"})", "scene test: windows[0].fill: expected a colour \"#rrggbb\""},
      {R"({"paint": {}})", "scene test: windows[0].paint: expected an array"},
      {R"({"paint": [{"color": "#000000"}]})", "scene test: windows[0].paint[0]: a paint needs a \"rect\""},
      {R"({"paint": [{"rect": [0, 0, 1]}]})",
       "scene test: windows[0].paint[0].rect: expected [left, top, right, bottom]"},
      {R"({"paint": [{"rect": [0, 0, 1, 1]}]})",
       "scene test: windows[0].paint[0]: a paint needs either \"color\" or \"image\""},
      {R"({"paint": [{"rect": [0, 0, 1, 1], "image": "/nonexistent/x.png"}]})",
       "scene test: windows[0].paint[0].image: cannot read the PNG file /nonexistent/x.png"},
  };
  for (const auto& c : cases) {
    auto scene = os::sim::parse_scene(std::string(R"({"windows": [)") + c.window + "]}", "test");
    ASSERT_FALSE(scene) << c.window;
    EXPECT_EQ(scene.error().message, c.error);
  }
}

TEST_F(SimCaptureTest, BlockedApplicationInFrontPausesTheCapture) {
  load(R"({"screen": {"width": 128, "height": 64}, "windows": [
    {"id": "game", "rect": [0, 0, 64, 64], "pid": 9101, "exe": "C:\\Games\\SimBlockedGame.exe"},
    {"id": "editor", "rect": [64, 0, 128, 64], "pid": 9102, "exe": "C:\\Windows\\notepad.exe"}]})");
  blocklist::rebuild_blocklist({"simblockedgame"});
  desktop().set_foreground(desktop().find_window("editor"));
  EXPECT_FALSE(blocked_app_in_front());

  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  auto shared = std::make_shared<SharedCapture>(clock.now());
  set_capture_rate(*shared, 60, 15);
  CaptureLoop loop(shared, os::make_desktop_frame_source(), blocked_app_in_front);
  loop.run_pass();
  EXPECT_EQ(frame_size(*shared), (std::pair<std::uint64_t, std::uint64_t>{128, 64}));

  desktop().set_foreground(desktop().find_window("game"));
  EXPECT_TRUE(blocked_app_in_front());
  clock.advance(300ms);
  loop.run_pass();
  EXPECT_TRUE(shared->paused_blocked_app.load());
  EXPECT_FALSE(copy_frame_region(*shared, std::nullopt));

  desktop().set_foreground(desktop().find_window("editor"));
  const std::uint64_t seq = current_change_seq(*shared);
  clock.advance(300ms);
  // The editor comes forward over the game: something is drawn.
  desktop().set_window_pos(desktop().find_window("editor"), os::kHwndTop, 0, 0, 0, 0, os::swp::kNoSize);
  loop.run_pass();
  EXPECT_FALSE(shared->paused_blocked_app.load());
  EXPECT_TRUE(copy_frame_region(*shared, std::nullopt));
  EXPECT_EQ(current_change_seq(*shared), seq + 1);
  blocklist::rebuild_blocklist({});
}

// Every reader of the desktop (the map, OCR, the reading tools) gets the one service: a call never
// starts another capture thread.
TEST_F(SimCaptureTest, TheProcessHasOneCaptureService) {
  std::shared_ptr<SharedCapture> first = capture_state();
  EXPECT_EQ(capture_state(), first);
}

TEST_F(SimCaptureTest, MovingAWindowWakesWaitersWithItsOldAndNewTiles) {
  // A 640 x 384 screen (10 x 6 tiles), a grey window at tiles (1..2, 1..2).
  load(R"({"screen": {"width": 640, "height": 384}, "windows": [
    {"id": "note", "rect": [64, 64, 192, 192], "fill": "#808080", "pid": 9201, "exe": "C:\\Windows\\notepad.exe"}]})");
  desktop().set_foreground(desktop().find_window("note"));
  // The real clock: the capture thread runs on its own, as in the program.
  StartedCapture started = start_capture(os::make_desktop_frame_source(), blocked_app_in_front);
  SharedCapture& shared = *started.shared;
  set_capture_rate(shared, 240, 240);
  ASSERT_EQ(frame_size(shared), (std::pair<std::uint64_t, std::uint64_t>{640, 384}));
  watch_changes(shared, "ocr");
  // The first frame is published a moment before its tile grid is set, and setting the grid marks
  // every tile: read until a mask of the whole grid came, so the next read holds only the move.
  for (int i = 0; i < 1000 && take_changed_tiles(shared, "ocr", false)->mask.size() != 60; ++i)
    std::this_thread::sleep_for(5ms);
  const std::uint64_t seen = current_change_seq(shared);

  std::thread mover([] {
    desktop().set_window_pos(desktop().find_window("note"), os::kHwndTop, 384, 192, 0, 0, os::swp::kNoSize);
  });
  const bool changed = wait_for_change(shared, seen, 30s);
  mover.join();
  ASSERT_TRUE(changed);
  // Give the loop until the new position is in the published frame.
  for (int i = 0; i < 100 && copy_frame_region(shared, PixelRect{400, 200, 401, 201})->pixels[0] != 0x80;
       ++i) {
    wait_for_change(shared, current_change_seq(shared), 100ms);
  }
  auto tiles = take_changed_tiles(shared, "ocr", false);
  stop_capture(shared);
  started.thread.join();

  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->rows, 6u);
  ASSERT_EQ(tiles->cols, 10u);
  std::vector<std::uint8_t> want(60, 0);
  for (int r : {1, 2})
    for (int c : {1, 2}) want[r * 10 + c] = 1;  // where it was
  for (int r : {3, 4})
    for (int c : {6, 7}) want[r * 10 + c] = 1;  // where it is
  EXPECT_EQ(tiles->mask, want);
  EXPECT_EQ(changed_regions(shared, tiles->mask, tiles->rows, tiles->cols),
            (std::vector<PixelRect>{{64, 64, 192, 192}, {384, 192, 512, 320}}));
}

}  // namespace
}  // namespace talvoro::capture
