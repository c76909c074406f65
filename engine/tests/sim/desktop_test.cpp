#include "os/sim/desktop.h"

#include <thread>

#include <gtest/gtest.h>

#include "os/input.h"
#include "os/windows.h"

namespace talvoro::os::sim {
namespace {

class SimDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop().reset(); }
  WindowHandle add(std::string id, Rect r, std::int64_t ex = 0, WindowHandle parent = {}) {
    SimWindow w;
    w.id = std::move(id);
    w.rect = r;
    w.ex_style = ex;
    w.parent = parent;
    w.pid = 40;
    return desktop().add_window(std::move(w));
  }
};

TEST_F(SimDesktopTest, WindowFromPointFindsTheDeepestShownWindow) {
  WindowHandle pill = add("pill", {0, 0, 100, 100}, ex_style::kLayered | ex_style::kTransparent);
  WindowHandle hidden = add("hidden", {0, 0, 100, 100});
  WindowHandle top = add("top", {0, 0, 100, 100});
  WindowHandle panel = add("panel", {10, 10, 90, 90}, 0, top);
  WindowHandle button = add("button", {20, 20, 40, 40}, 0, panel);
  add("below", {0, 0, 200, 200});
  desktop().with_window(hidden, [](SimWindow& w) { w.visible = false; });
  (void)pill;

  EXPECT_EQ(window_from_point({30, 30}), button);
  EXPECT_EQ(window_from_point({50, 50}), panel);
  EXPECT_EQ(window_from_point({5, 5}), top);
  EXPECT_EQ(window_from_point({150, 150}), desktop().find_window("below"));
  EXPECT_EQ(window_from_point({500, 500}), WindowHandle{});
  EXPECT_EQ(enum_child_windows(top), (std::vector<WindowHandle>{panel, button}));
  EXPECT_EQ(ancestor(button, AncestorKind::Root), top);
  EXPECT_EQ(ancestor(button, AncestorKind::Parent), panel);
  EXPECT_EQ(ancestor(top, AncestorKind::Parent), desktop_window());
}

TEST_F(SimDesktopTest, SetWindowPosIsRecordedAndReordersKeepingTopmostAbove) {
  WindowHandle bar = add("bar", {0, 0, 10, 10}, ex_style::kTopmost);
  WindowHandle a = add("a", {0, 0, 10, 10});
  WindowHandle b = add("b", {0, 0, 10, 10});

  EXPECT_TRUE(set_window_pos(a, kHwndBottom, 0, 0, 0, 0, swp::kNoMove | swp::kNoSize | swp::kNoActivate));
  EXPECT_EQ(enum_windows(), (std::vector<WindowHandle>{bar, b, a}));
  EXPECT_EQ(window_rect(a), (Rect{0, 0, 10, 10}));
  EXPECT_TRUE(bring_window_to_top(a));
  EXPECT_EQ(enum_windows(), (std::vector<WindowHandle>{bar, a, b}));
  EXPECT_TRUE(set_window_pos(b, kHwndTop, 5, 6, 20, 30, 0));
  EXPECT_EQ(enum_windows(), (std::vector<WindowHandle>{bar, b, a}));
  EXPECT_EQ(window_rect(b), (Rect{5, 6, 25, 36}));
  EXPECT_FALSE(set_window_pos(WindowHandle{0x999}, kHwndTop, 0, 0, 0, 0, 0));

  auto calls = desktop().set_window_pos_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (SetWindowPosCall{a, kHwndBottom, 0, 0, 0, 0, 0x13}));
}

TEST_F(SimDesktopTest, MinimisedWindowsSitWhereWindowsPutsThemUntilRestored) {
  WindowHandle w = add("w", {100, 100, 500, 400});
  desktop().with_window(w, [](SimWindow& s) { s.minimized = true; });
  EXPECT_TRUE(is_iconic(w));
  EXPECT_TRUE(is_window_visible(w));
  EXPECT_EQ(window_rect(w), kMinimizedRect);
  EXPECT_EQ(dwm_extended_frame_bounds(w), kMinimizedRect);
  show_window(w, ShowCommand::Restore);
  EXPECT_FALSE(is_iconic(w));
  EXPECT_EQ(window_rect(w), (Rect{100, 100, 500, 400}));
  EXPECT_EQ(desktop().show_window_calls(), (std::vector<ShowWindowCall>{{w, ShowCommand::Restore}}));
}

TEST_F(SimDesktopTest, ForegroundPolicies) {
  struct Case {
    ForegroundPolicy policy;
    bool input_first;
    bool attach_first;
    bool result;
    bool moved;
  };
  const Case cases[] = {
      {ForegroundPolicy::Grant, false, false, true, true},
      {ForegroundPolicy::Refuse, true, true, false, false},
      {ForegroundPolicy::NeedsInput, false, false, false, false},
      {ForegroundPolicy::NeedsInput, true, false, true, true},
      {ForegroundPolicy::NeedsAttach, false, false, false, false},
      {ForegroundPolicy::NeedsAttach, false, true, true, true},
      {ForegroundPolicy::PretendGrant, false, false, true, false},
  };
  for (const Case& c : cases) {
    desktop().reset();
    WindowHandle front = add("front", {0, 0, 10, 10});
    WindowHandle back = add("back", {0, 0, 10, 10});
    desktop().set_foreground(front);
    desktop().set_foreground_policy(c.policy);
    if (c.input_first) {
      Input move = MouseInput{0, 0, 0, mouse_flag::kMove};
      send_input({&move, 1});
    }
    ThreadId front_thread = window_thread_process_id(front).thread_id;
    if (c.attach_first) {
      ASSERT_TRUE(attach_thread_input(current_thread_id(), front_thread, true));
    }
    EXPECT_EQ(set_foreground_window(back), c.result) << static_cast<int>(c.policy);
    EXPECT_EQ(foreground_window(), c.moved ? back : front) << static_cast<int>(c.policy);
    EXPECT_EQ(enum_windows().front(), c.moved ? back : front) << static_cast<int>(c.policy);
  }
}

TEST_F(SimDesktopTest, ThreadInputAttachFollowsTheWin32Rules) {
  ThreadId me = current_thread_id();
  ThreadId other = 0;
  std::thread([&] { other = current_thread_id(); }).join();
  EXPECT_NE(me, other);
  EXPECT_FALSE(attach_thread_input(me, me, true));
  EXPECT_FALSE(attach_thread_input(me, 0, true));
  EXPECT_TRUE(attach_thread_input(me, other, true));
  EXPECT_TRUE(attach_thread_input(me, other, false));
  desktop().set_attach_thread_input_fails(true);
  EXPECT_FALSE(attach_thread_input(me, other, true));
}

TEST_F(SimDesktopTest, LayeredAttributesNeedTheLayeredStyleAndGoWithIt) {
  WindowHandle w = add("w", {0, 0, 10, 10});
  EXPECT_FALSE(set_layered_window_attributes(w, {0, 0, kLwaAlpha}));
  EXPECT_EQ(layered_window_attributes(w), std::nullopt);
  EXPECT_EQ(set_window_ex_style(w, ex_style::kLayered), 0);
  EXPECT_EQ(layered_window_attributes(w), std::nullopt);  // layered, but nothing set yet
  EXPECT_TRUE(set_layered_window_attributes(w, {7, 128, kLwaAlpha}));
  EXPECT_EQ(layered_window_attributes(w), (LayeredAttributes{7, 128, kLwaAlpha}));
  set_window_ex_style(w, 0);
  set_window_ex_style(w, ex_style::kLayered);
  EXPECT_EQ(layered_window_attributes(w), std::nullopt);
}

TEST_F(SimDesktopTest, SendInputIsRecordedAndMovesTheCursor) {
  desktop().set_cursor({100, 100});
  Input events[] = {MouseInput{5, -10, 0, mouse_flag::kMove}, KeyboardInput{0x41}};
  EXPECT_EQ(send_input(events).inserted, 2u);
  EXPECT_EQ(cursor_pos(), (Point{105, 90}));
  EXPECT_EQ(desktop().sent_inputs(), (std::vector<Input>{events[0], events[1]}));
}

}  // namespace
}  // namespace talvoro::os::sim
