// Real and posted input into Wine's Notepad: a line of Latin, Cyrillic and an emoji typed, read back
// with WM_GETTEXT, and cleared with Ctrl+A and Delete.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "inputs/posted_input.h"
#include "inputs/real_input.h"
#include "map/ports.h"
#include "notepad.h"
#include "os/clock.h"
#include "os/input.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::inputs {
namespace {

using namespace std::chrono_literals;
using testing::Notepad;

const std::string kLine =
    "Latin \xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xF0\x9F\x98\x80";

std::string edit_text(os::WindowHandle edit) {
  HWND h = reinterpret_cast<HWND>(edit.value);
  std::u16string text(4096, u'\0');
  LRESULT n = SendMessageW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return utf16_to_utf8(text);
}

// The edit control's text once it equals `want`, or what it holds after 10 s.
std::string wait_for_text(os::WindowHandle edit, const std::string& want) {
  auto deadline = os::clock().now() + 10s;
  std::string text = edit_text(edit);
  while (text != want && os::clock().now() < deadline) {
    os::clock().sleep_for(50ms);
    text = edit_text(edit);
  }
  return text;
}

os::WindowHandle edit_of(os::WindowHandle notepad) {
  for (os::WindowHandle child : os::enum_child_windows(notepad)) {
    if (wm::window_class_name(child) == "Edit") return child;
  }
  return os::WindowHandle{};
}

// A window of its own thread that takes the front, as the user's window does while the program
// types into Notepad behind it.
class FrontWindow {
 public:
  FrontWindow() {
    thread_ = std::thread([this] {
      HWND w = CreateWindowExW(0, L"STATIC", L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 300, 300, 200,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      thread_id_ = GetCurrentThreadId();
      window_.store(reinterpret_cast<std::uintptr_t>(w));
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      DestroyWindow(w);
    });
    while (!window_.load()) std::this_thread::sleep_for(10ms);
  }
  ~FrontWindow() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  os::WindowHandle handle() const { return os::WindowHandle{window_.load()}; }

 private:
  std::thread thread_;
  std::atomic<std::uintptr_t> window_{0};
  DWORD thread_id_ = 0;
};

// The cursor away from the failsafe corner, over the window.
void cursor_over(os::WindowHandle w) {
  os::Rect r = wm::window_bounds(w);
  os::set_cursor_pos({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

TEST(InputNotepad, RealInputTypesAndClears) {
  Notepad notepad;
  ASSERT_TRUE(notepad.started());
  os::WindowHandle w = notepad.window();
  ASSERT_TRUE(w);
  os::WindowHandle edit = edit_of(w);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(wm::bring_to_front(w));
  cursor_over(w);

  Result<TypedText> typed = type_text_real(kLine);
  ASSERT_TRUE(typed) << typed.error().text();
  EXPECT_EQ(wait_for_text(edit, kLine), kLine);

  for (const char* combo : {"ctrl+a", "delete"}) {
    Result<void> pressed = send_keys(combo, 1, 0, std::nullopt);
    ASSERT_TRUE(pressed) << combo << ": " << pressed.error().text();
  }
  EXPECT_EQ(wait_for_text(edit, ""), "");
}

TEST(InputNotepad, PostedInputTypesAndClearsBehindAnotherWindow) {
  Notepad notepad;
  ASSERT_TRUE(notepad.started());
  os::WindowHandle w = notepad.window();
  ASSERT_TRUE(w);
  os::WindowHandle edit = edit_of(w);
  ASSERT_TRUE(edit);

  FrontWindow front;
  os::WindowHandle front_handle = front.handle();
  ASSERT_TRUE(front_handle);
  ASSERT_TRUE(wm::bring_to_front(front_handle));
  ASSERT_EQ(wm::foreground_top_window(), front_handle);
  cursor_over(front_handle);
  // Notepad's class is not one the actions post keys to; here the calls are made directly.
  EXPECT_FALSE(accepts_posted_keys(w));

  map::Engine engine(map::desktop_map_ports());
  StepOutcome posted = post_text(engine, w, kLine, false);
  EXPECT_EQ(posted.kind, StepOutcome::Kind::Done) << posted.text;
  EXPECT_EQ(wait_for_text(edit, kLine), kLine);
  EXPECT_EQ(wm::foreground_top_window(), front_handle) << "after text";

  for (const char* combo : {"ctrl+a", "delete"}) {
    Result<void> pressed = send_keys(combo, 1, 0, w);
    ASSERT_TRUE(pressed) << combo << ": " << pressed.error().text();
    EXPECT_EQ(wm::foreground_top_window(), front_handle) << combo;
  }
  EXPECT_EQ(wait_for_text(edit, ""), "");
}

}  // namespace
}  // namespace talvoro::inputs
