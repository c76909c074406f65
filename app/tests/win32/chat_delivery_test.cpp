// A voice command delivered into a chat window of this process: a multi-line edit in a window titled
// like an AI client, behind another window of the test. Without UI Automation (Wine has none) the
// command goes in through the clipboard and real Shift+Insert and Enter; afterwards the clipboard
// holds the user's text again and the user's window is back in front.

#include <windows.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../../../engine/tests/win32/test_windows.h"
#include "base/utf.h"
#include "i18n/tr.h"
#include "os/clock.h"
#include "os/input.h"
#include "uia/worker.h"
#include "voice/delivery.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::voice {
namespace {

using namespace std::chrono_literals;

os::WindowHandle handle_of(HWND h) {
  return os::WindowHandle(reinterpret_cast<std::uintptr_t>(h));
}

// Polls until `done` holds or 20 s have passed; whether it came to hold.
template <typename F>
bool eventually(F done) {
  const auto deadline = os::clock().now() + 20s;
  while (!done()) {
    if (os::clock().now() >= deadline) return false;
    os::clock().sleep_for(50ms);
  }
  return true;
}

// The clipboard is opened by other threads too (Wine's own among them): try for a while.
bool open_clipboard_patiently() {
  return eventually([] { return OpenClipboard(nullptr) != 0; });
}

// Replaces the clipboard with the text, or empties it when there is none.
void put_on_clipboard(const std::optional<std::string>& text) {
  ASSERT_TRUE(open_clipboard_patiently());
  EmptyClipboard();
  if (text) {
    const std::u16string units = utf8_to_utf16(*text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (units.size() + 1) * sizeof(char16_t));
    ASSERT_TRUE(memory);
    auto* p = static_cast<char16_t*>(GlobalLock(memory));
    std::char_traits<char16_t>::copy(p, units.c_str(), units.size() + 1);
    GlobalUnlock(memory);
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, memory));
  }
  CloseClipboard();
}

// The clipboard's Unicode text; "" when it holds none.
std::string clipboard_text() {
  if (!open_clipboard_patiently()) return "(the clipboard could not be opened)";
  std::string out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const char16_t*>(GlobalLock(data))) {
      out = utf16_to_utf8(p);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

std::string window_text(HWND h) {
  std::u16string text(4096, u'\0');
  const LRESULT n = SendMessageW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return utf16_to_utf8(text);
}

// A chat client's window: its input is a multi-line edit, which keeps the focus whenever the window
// is activated, as a chat input does.
HWND make_chat_window() {
  static const wchar_t* kClass = L"talvoro_test_chat";
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpszClassName = kClass;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_SETFOCUS) {
        if (HWND input = GetWindow(h, GW_CHILD)) SetFocus(input);
        return 0;
      }
      return DefWindowProcW(h, msg, wp, lp);
    };
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  HWND w = CreateWindowExW(0, kClass, L"Claude", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 100, 520, 360,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!w) return nullptr;
  HWND input = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 10, 220,
                               480, 80, w, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!input) return nullptr;
  SetFocus(input);
  return w;
}

HWND make_user_window() {
  return CreateWindowExW(0, L"STATIC", L"Talvoro user's notes", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 120,
                         400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The user's window in front, the cursor over it (away from the failsafe corner).
void user_in_front(os::WindowHandle prev) {
  ASSERT_TRUE(wm::bring_to_front(prev));
  ASSERT_EQ(wm::foreground_top_window(), prev);
  const os::Rect r = wm::window_bounds(prev);
  os::set_cursor_pos({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// The clipboard kept open by a thread of its own, as another program keeps it while it works on it.
class ClipboardHolder {
 public:
  ClipboardHolder() {
    std::promise<bool> opened;
    std::future<bool> is_open = opened.get_future();
    thread_ = std::thread([this, opened = std::move(opened)]() mutable {
      // Opened for a window: an opening without one would be shared with every other such opening.
      HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
      const bool open = owner && OpenClipboard(owner) != 0;
      opened.set_value(open);
      release_.get_future().wait();
      if (open) CloseClipboard();
      if (owner) DestroyWindow(owner);
    });
    open_ = is_open.get();
  }
  ~ClipboardHolder() { release(); }
  void release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }
  bool open() const { return open_; }

 private:
  std::promise<void> release_;
  std::thread thread_;
  bool open_ = false;
};

// Where the "uia" thread answers, the command goes in through UI Automation and the clipboard is
// never touched.
constexpr const char* kUiaRoad =
    "UI Automation answers here: the command goes in through it, not the clipboard";

bool uia_answers() {
  return uia::run_uia_job<bool>([](uia::UiaContext&) { return true; }).has_value();
}

// The chat window with its input and the user's window, each on a thread of its own.
struct ChatDesk {
  testing::WindowThread chat{make_chat_window};
  testing::WindowThread user{make_user_window};
  HWND input = chat.window() ? GetWindow(chat.window(), GW_CHILD) : nullptr;
  os::WindowHandle target = handle_of(chat.window());
  os::WindowHandle prev = handle_of(user.window());
  bool ready() const { return input && user.window(); }
};

struct DeliveryCase {
  std::string command;
  bool send;
  std::optional<std::string> user_clipboard;  // none: the clipboard holds no text
};

TEST(ChatDeliveryWin32, TheCommandGoesInThroughTheClipboardAndEverythingIsPutBack) {
  if (uia_answers()) GTEST_SKIP() << kUiaRoad;
  testing::TempAppData app_data;
  ChatDesk desk;
  ASSERT_TRUE(desk.ready());

  const DeliveryCase cases[] = {
      {"Открой README и summarize the open issues", false, "заметка пользователя: keep me"},
      {"Запусти тесты, then commit the fix", true, "user's note: не трогать"},
      {"Покажи diff", true, std::nullopt},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.command);
    SendMessageW(desk.input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    put_on_clipboard(c.user_clipboard);
    user_in_front(desk.prev);

    const tl::expected<void, std::string> done = send_to_chat(desk.target, c.command, c.send, desk.prev);
    ASSERT_TRUE(done) << done.error();

    // Enter in a multi-line edit is the line break after the command.
    const std::string want = c.command + (c.send ? "\r\n" : "");
    EXPECT_TRUE(eventually([&] { return window_text(desk.input) == want; }))
        << "the field holds: " << window_text(desk.input);
    EXPECT_EQ(clipboard_text(), c.user_clipboard.value_or(""));
    EXPECT_TRUE(eventually([&] { return wm::foreground_top_window() == desk.prev; }))
        << "in front: " << wm::window_title(wm::foreground_top_window());
  }
}

TEST(ChatDeliveryWin32, AChatWindowClosedJustBeforeIsNotFound) {
  testing::TempAppData app_data;
  testing::WindowThread user(make_user_window);
  ASSERT_TRUE(user.window());
  const os::WindowHandle prev = handle_of(user.window());
  os::WindowHandle target;
  {
    testing::WindowThread chat(make_chat_window);
    ASSERT_TRUE(chat.window());
    target = handle_of(chat.window());
  }
  ASSERT_FALSE(IsWindow(reinterpret_cast<HWND>(target.value)));
  put_on_clipboard("user's note");
  user_in_front(prev);

  const tl::expected<void, std::string> done = send_to_chat(target, "Открой README", true, prev);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), i18n::tr("не нашёл окно чата ИИ"));
  EXPECT_EQ(clipboard_text(), "user's note");
  EXPECT_EQ(wm::foreground_top_window(), prev);
}

// The user's text could be neither read nor put back: the command is not pressed into the chat
// (whatever the clipboard held would go in instead) and the failure says why.
TEST(ChatDeliveryWin32, AClipboardHeldElsewhereIsLeftAlone) {
  if (uia_answers()) GTEST_SKIP() << kUiaRoad;
  testing::TempAppData app_data;
  ChatDesk desk;
  ASSERT_TRUE(desk.ready());
  put_on_clipboard("user's secret");
  user_in_front(desk.prev);

  ClipboardHolder holder;
  ASSERT_TRUE(holder.open());
  const tl::expected<void, std::string> done = send_to_chat(desk.target, "Открой README", true, desk.prev);
  holder.release();

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), i18n::tr("буфер обмена занят другой программой — команда не вставлена"));
  EXPECT_EQ(window_text(desk.input), "");
  EXPECT_EQ(clipboard_text(), "user's secret");
  EXPECT_EQ(wm::foreground_top_window(), desk.prev);
}

}  // namespace
}  // namespace talvoro::voice
