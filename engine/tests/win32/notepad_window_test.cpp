// Window information against a real window: a Notepad this test starts and ends.

#include <windows.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/windows.h"
#include "wm/app_name.h"
#include "wm/transparency.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::wm {
namespace {

using namespace std::chrono_literals;

bool equals_nocase(std::string a, std::string b) {
  for (auto* s : {&a, &b}) {
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return a == b;
}

// Starts Notepad and ends it on every way out of the test.
class Notepad {
 public:
  Notepad() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring cmd = L"notepad.exe";
    started_ =
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != FALSE;
    if (started_) WaitForInputIdle(pi_.hProcess, 10000);
  }
  ~Notepad() {
    if (!started_) return;
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  Notepad(const Notepad&) = delete;
  Notepad& operator=(const Notepad&) = delete;

  bool started() const { return started_; }
  os::ProcessId pid() const { return pi_.dwProcessId; }

  // Its main window, once it is shown; none after 20 s.
  os::WindowHandle window() const {
    auto deadline = os::clock().now() + 20s;
    while (os::clock().now() < deadline) {
      for (os::WindowHandle w : os::enum_windows()) {
        if (os::window_thread_process_id(w).process_id == pid() && os::is_window_visible(w) &&
            !window_title(w).empty()) {
          return w;
        }
      }
      os::clock().sleep_for(100ms);
    }
    return os::WindowHandle{};
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

TEST(NotepadWindow, TitleClassProcessAndPlace) {
  Notepad notepad;
  ASSERT_TRUE(notepad.started());
  os::WindowHandle w = notepad.window();
  ASSERT_TRUE(w);

  EXPECT_NE(window_title(w).find("Notepad"), std::string::npos) << window_title(w);
  EXPECT_EQ(window_class_name(w), "Notepad");
  EXPECT_TRUE(equals_nocase(process_exe_name(notepad.pid()), "notepad.exe"))
      << process_exe_name(notepad.pid());
  EXPECT_TRUE(equals_nocase(window_app_name(w), "notepad.exe")) << window_app_name(w);
  EXPECT_FALSE(is_chrome_inner_window(w));
  EXPECT_EQ(os::ancestor(w, os::AncestorKind::Root), w);
  EXPECT_EQ(owner_top_window(w), w);

  std::vector<os::WindowHandle> tops = list_top_windows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), w), tops.end());

  Rect bounds = window_bounds(w);
  EXPECT_GT(bounds.width(), 1);
  EXPECT_GT(bounds.height(), 1);
  auto client = client_rect_on_screen(w);
  ASSERT_TRUE(client);
  EXPECT_GE(client->left, bounds.left);
  EXPECT_LE(client->right, bounds.right);
  EXPECT_GT(screen_size().first, 0);

  // Notepad's edit control fills the client area.
  std::vector<os::WindowHandle> children = os::enum_child_windows(w);
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(window_class_name(children.front()), "Edit");
  EXPECT_EQ(os::ancestor(children.front(), os::AncestorKind::Root), w);
}

TEST(NotepadWindow, FrontBackAndTransparency) {
  Notepad notepad;
  ASSERT_TRUE(notepad.started());
  os::WindowHandle w = notepad.window();
  ASSERT_TRUE(w);

  EXPECT_TRUE(bring_to_front(w));
  EXPECT_EQ(foreground_top_window(), w);
  EXPECT_TRUE(send_to_bottom(w));

  std::int64_t style = os::window_ex_style(w);
  {
    ScopedTransparency hidden(w);
    EXPECT_EQ(hidden.state().layering, Layering::was_plain);
    auto attrs = os::layered_window_attributes(w);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->alpha, 0);
  }
  EXPECT_EQ(os::window_ex_style(w), style);
}

}  // namespace
}  // namespace talvoro::wm
