#include "wm/z_order.h"

#include <gtest/gtest.h>

#include "os/input.h"
#include "os/sim/desktop.h"

namespace talvoro::wm {
namespace {

using os::WindowHandle;
using os::sim::desktop;
using os::sim::ForegroundPolicy;
using os::sim::SimWindow;

class ZOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop().reset();
    front_ = add(u"Front", 10);
    target_ = add(u"Target", 11);
    desktop().set_foreground(front_);
  }
  WindowHandle add(std::u16string title, os::ProcessId pid) {
    SimWindow w;
    w.title = std::move(title);
    w.pid = pid;
    w.rect = {0, 0, 100, 100};
    return desktop().add_window(std::move(w));
  }
  WindowHandle front_, target_;
};

TEST_F(ZOrder, BringToFrontUnderEachForegroundPolicy) {
  struct Case {
    ForegroundPolicy policy;
    bool attach_fails;
    bool result;
    bool in_front;
    int attempts;
  };
  const Case cases[] = {
      {ForegroundPolicy::Grant, false, true, true, 1},
      // The zero mouse move is the input the foreground rules ask for.
      {ForegroundPolicy::NeedsInput, false, true, true, 1},
      {ForegroundPolicy::NeedsAttach, false, true, true, 2},
      {ForegroundPolicy::NeedsAttach, true, false, false, 1},
      {ForegroundPolicy::Refuse, false, false, false, 2},
      // Success reported but another window in front, and no attach possible: still true.
      {ForegroundPolicy::PretendGrant, true, true, false, 1},
      // With an attach, the second attempt's answer stands without another look.
      {ForegroundPolicy::PretendGrant, false, true, false, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    desktop().set_foreground_policy(c.policy);
    desktop().set_attach_thread_input_fails(c.attach_fails);
    EXPECT_EQ(bring_to_front(target_), c.result) << static_cast<int>(c.policy) << c.attach_fails;
    EXPECT_EQ(desktop().foreground_window() == target_, c.in_front) << static_cast<int>(c.policy);
    EXPECT_EQ(desktop().set_foreground_calls(), c.attempts) << static_cast<int>(c.policy) << c.attach_fails;
    EXPECT_EQ(desktop().sent_inputs(),
              (std::vector<os::Input>{os::MouseInput{0, 0, 0, os::mouse_flag::kMove}}));
    // The input queues are detached again: a later request without input is refused.
    if (c.policy == ForegroundPolicy::NeedsAttach && !c.attach_fails) {
      desktop().set_foreground(front_);
      EXPECT_FALSE(os::set_foreground_window(target_));
    }
  }
}

TEST_F(ZOrder, BringToFrontRestoresAMinimisedWindowFirst) {
  desktop().with_window(target_, [](SimWindow& w) { w.minimized = true; });
  EXPECT_TRUE(bring_to_front(target_));
  EXPECT_FALSE(os::is_iconic(target_));
  EXPECT_EQ(desktop().show_window_calls(),
            (std::vector<os::sim::ShowWindowCall>{{target_, os::ShowCommand::Restore}}));
  EXPECT_EQ(desktop().z_order().front(), target_);
}

TEST_F(ZOrder, BringToFrontWithNoForegroundWindowReportsTheFirstAttempt) {
  desktop().set_foreground(WindowHandle{});
  desktop().set_foreground_policy(ForegroundPolicy::Refuse);
  EXPECT_FALSE(bring_to_front(target_));
  EXPECT_EQ(desktop().set_foreground_calls(), 1);
}

TEST_F(ZOrder, SendToBottom) {
  desktop().with_window(front_, [](SimWindow& w) { w.minimized = true; });
  EXPECT_TRUE(send_to_bottom(front_));
  EXPECT_EQ(desktop().z_order(), (std::vector<WindowHandle>{target_, front_}));
  EXPECT_FALSE(os::is_iconic(front_));
  EXPECT_EQ(desktop().show_window_calls(),
            (std::vector<os::sim::ShowWindowCall>{{front_, os::ShowCommand::ShowNoActivate}}));
  EXPECT_EQ(desktop().set_window_pos_calls(),
            (std::vector<os::sim::SetWindowPosCall>{{front_, os::kHwndBottom, 0, 0, 0, 0, 0x13}}));
  EXPECT_EQ(desktop().foreground_window(), front_);  // no activation

  EXPECT_FALSE(send_to_bottom(WindowHandle{0x999}));
}

}  // namespace
}  // namespace talvoro::wm
