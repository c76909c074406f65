// The stand-in desktop's side of the overlays and the low-level hooks.

#include <gtest/gtest.h>

#include "os/capture.h"
#include "os/hooks.h"
#include "os/overlay.h"
#include "os/sim/desktop.h"
#include "os/sim/feed.h"
#include "os/sim/hooks.h"

namespace talvoro::os {
namespace {

using namespace std::chrono_literals;

std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
HookVerdict first_passes(std::int32_t, std::uint32_t, const KeyboardHookEvent& e) {
  calls().push_back("first " + std::to_string(e.vk_code));
  return HookVerdict::Pass;
}
HookVerdict second_swallows_esc(std::int32_t, std::uint32_t message, const KeyboardHookEvent& e) {
  calls().push_back("second " + std::to_string(e.vk_code) +
                    (message == hook_message::kKeyUp ? " up" : " down") +
                    ((e.flags & kLlkhfInjected) ? " injected" : ""));
  return e.vk_code == vk::kEscape ? HookVerdict::Swallow : HookVerdict::Pass;
}
HookVerdict mouse_watch(std::int32_t, std::uint32_t message, const MouseHookEvent& e) {
  std::string data =
      e.mouse_data ? " data " + std::to_string(static_cast<std::int16_t>(e.mouse_data >> 16)) : "";
  calls().push_back("mouse " + std::to_string(message) + " " + std::to_string(e.pt.x) + data);
  return HookVerdict::Pass;
}

TEST(SimHooks, FedEventsReachTheNewestHookFirst) {
  calls().clear();
  sim::release_all_keys();
  HookHandle a = set_keyboard_hook(first_passes);
  HookHandle b = set_keyboard_hook(second_swallows_esc);
  HookHandle m = set_mouse_hook(mouse_watch);
  EXPECT_EQ(sim::installed_hook_count(kWhKeyboardLl), 2);
  EXPECT_FALSE(sim::feed_key(vk::kLControl, true));
  EXPECT_TRUE(sim::feed_key(vk::kEscape, true, true));
  EXPECT_TRUE(async_key_down(vk::kLControl));
  EXPECT_TRUE(async_key_down(vk::kControl));
  EXPECT_FALSE(async_key_down(vk::kEscape)) << "a swallowed key never went down";
  EXPECT_FALSE(sim::feed_mouse(hook_message::kLButtonDown, {40, 50}));
  EXPECT_TRUE(async_key_down(vk::kLButton));
  EXPECT_EQ(sim::desktop().cursor_pos(), (Point{40, 50}));
  EXPECT_TRUE(unhook(b));
  EXPECT_FALSE(unhook(b));
  EXPECT_FALSE(sim::feed_key(vk::kEscape, true));
  EXPECT_EQ(calls(), (std::vector<std::string>{"second 162 down", "first 162", "second 27 down injected",
                                               "mouse 513 40", "first 27"}));
  EXPECT_TRUE(unhook(a));
  EXPECT_TRUE(unhook(m));
  EXPECT_EQ(sim::installed_hook_count(kWhKeyboardLl), 0);
  sim::release_all_keys();
  EXPECT_FALSE(async_key_down(vk::kLButton));
}

TEST(SimFeed, LinesBecomeDeviceEvents) {
  calls().clear();
  sim::release_all_keys();
  HookHandle k = set_keyboard_hook(second_swallows_esc);
  HookHandle m = set_mouse_hook(mouse_watch);
  struct Case {
    const char* line;
    bool event;
  } cases[] = {
      {R"({"key": 27, "down": true})", true},
      {R"({"key": 65, "down": false, "injected": true})", true},
      {R"({"mouse": "left_down", "x": 7, "y": 8})", true},
      {R"({"mouse": "move", "x": 9, "y": 8, "injected": true})", true},
      {R"({"mouse": "wheel", "x": 9, "y": 8})", false},
      {R"({"mouse": "wheel", "x": 9, "y": 8, "delta": -240})", true},
      {R"({"mouse": "hwheel", "x": 9, "y": 8, "delta": 120})", true},
      {R"({"mouse": "right_down", "x": 9, "y": 8})", true},
      {R"({"mouse": "middle_up", "x": 9, "y": 8})", true},
      {R"({"mouse": "x_down", "x": 9, "y": 8, "button": 2})", true},
      {R"({"mouse": "x_up", "x": 9, "y": 8})", true},
      {R"({"mouse": "double", "x": 9, "y": 8})", false},
      {R"({"mouse": "move", "x": 1.5, "y": 8})", false},
      {R"({"key": -1})", false},
      {"not json", false},
      {"[]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::feed_line(c.line), c.event) << c.line;
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"second 27 down", "second 65 up injected", "mouse 513 7", "mouse 512 9",
                                      "mouse 522 9 data -240", "mouse 526 9 data 120", "mouse 516 9",
                                      "mouse 520 9", "mouse 523 9 data 2", "mouse 524 9 data 1"}));
  EXPECT_EQ(sim::desktop().cursor_pos(), (Point{9, 8}));
  // The buttons that went down and stayed down.
  EXPECT_TRUE(async_key_down(vk::kRButton));
  EXPECT_TRUE(async_key_down(vk::kXButton2));
  EXPECT_FALSE(async_key_down(vk::kXButton1));
  unhook(k);
  unhook(m);
  sim::release_all_keys();
}

TEST(SimOverlays, TheProgramsWindowsOutliveASceneAndShowTheirPicture) {
  sim::desktop().reset();
  EXPECT_FALSE(create_overlay_window(OverlayClass::Highlight, ex_style::kLayered, u"x", {0, 0, 10, 10}))
      << "the class is not registered yet";
  register_overlay_class(OverlayClass::Highlight);
  WindowHandle h = create_overlay_window(OverlayClass::Highlight, ex_style::kLayered | ex_style::kTopmost,
                                         u"talvoro highlight", {100, 100, 104, 102});
  ASSERT_TRUE(h);
  EXPECT_FALSE(is_window_visible(h)) << "created hidden";
  auto bitmap = create_layered_bitmap(4, 2);
  for (int i = 0; i < 8; ++i) {
    std::uint8_t* p = bitmap->pixels() + i * 4;
    p[0] = 0, p[1] = 0, p[2] = 200, p[3] = 200;  // premultiplied red at alpha 200
  }
  EXPECT_TRUE(update_layered_window(h, Point{10, 20}, *bitmap, 255));
  show_window(h, ShowCommand::ShowNoActivate);
  EXPECT_EQ(window_rect(h), (Rect{10, 20, 14, 22}));

  sim::SimScene scene;
  sim::SimWindow app;
  app.title = u"App";
  app.rect = {0, 0, 400, 300};
  app.pixels.fill = 0x102030;
  scene.windows.push_back(app);
  sim::desktop().load(scene);
  ASSERT_TRUE(is_window(h)) << "a scene load keeps the program's own windows";
  EXPECT_EQ(sim::desktop().z_order().front(), h);
  EXPECT_NE(sim::desktop().z_order().back(), h);

  for (bool excluded : {false, true}) {
    set_window_display_affinity(h, excluded ? kWdaExcludeFromCapture : kWdaNone);
    auto source = make_desktop_frame_source();
    ASSERT_TRUE(source->open().has_value());
    auto image = std::get<AcquireImage>(source->acquire(0ms));
    const std::uint8_t* px = image.bytes + 20 * image.pitch + 10 * 4;
    // 200 of red over the window's 0x102030 with 55/255 of it left.
    std::vector<int> want = excluded ? std::vector<int>{0x30, 0x20, 0x10} : std::vector<int>{10, 7, 203};
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), want) << excluded;
  }
  EXPECT_TRUE(destroy_window(h));
  EXPECT_FALSE(set_window_display_affinity(sim::desktop().z_order().front(), kWdaNone))
      << "only the program's own windows take an affinity";
  sim::desktop().reset();
}

}  // namespace
}  // namespace talvoro::os
