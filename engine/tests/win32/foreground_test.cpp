// bring_to_front past the system's foreground rules: windows of two other threads, each brought
// forward in turn, become the foreground window, however the one before got there.

#include <windows.h>

#include <gtest/gtest.h>

#include "test_windows.h"
#include "wm/z_order.h"

namespace talvoro::wm {
namespace {

HWND plain_window(const wchar_t* title, int x) {
  return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 80, 360, 240, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(ForegroundWin32, WindowsOfOtherThreadsComeForwardInTurn) {
  testing::WindowThread first([] { return plain_window(L"Talvoro first", 60); });
  testing::WindowThread second([] { return plain_window(L"Talvoro second", 480); });
  ASSERT_TRUE(first.window());
  ASSERT_TRUE(second.window());
  const os::WindowHandle a(reinterpret_cast<std::uintptr_t>(first.window()));
  const os::WindowHandle b(reinterpret_cast<std::uintptr_t>(second.window()));
  for (int round = 0; round < 2; ++round) {
    for (const auto& [w, hwnd] : {std::pair{a, first.window()}, std::pair{b, second.window()}}) {
      EXPECT_TRUE(bring_to_front(w)) << "round " << round;
      EXPECT_EQ(GetForegroundWindow(), hwnd) << "round " << round;
    }
  }
  // Behind every other window it is no longer in front; brought forward again it is.
  EXPECT_TRUE(send_to_bottom(b));
  EXPECT_TRUE(bring_to_front(b));
  EXPECT_EQ(GetForegroundWindow(), second.window());
}

}  // namespace
}  // namespace talvoro::wm
