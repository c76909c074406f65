// Other processes' memory, window messages and menu strings through the real calls, on this
// process and windows it makes itself.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "base/utf.h"
#include "os/process_memory.h"
#include "os/windows.h"

namespace talvoro::os {
namespace {

TEST(RemoteProcessWin32, PageRoundTrip) {
  auto process = RemoteProcess::open(GetCurrentProcessId());
  ASSERT_TRUE(process);
  EXPECT_FALSE(process->is_32bit());
  RemotePage page(*process, 4096);
  ASSERT_TRUE(page);
  const char text[] = "toolbar text";
  EXPECT_TRUE(process->write(page.address() + 1024, text, sizeof text));
  char back[sizeof text] = {};
  EXPECT_EQ(process->read(page.address() + 1024, back, sizeof back), sizeof back);
  EXPECT_STREQ(back, text);
}

TEST(WindowMessagesWin32, TextLengthAndMenuStrings) {
  HWND w = CreateWindowExW(0, L"STATIC", L"hello", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(w);
  WindowHandle h(reinterpret_cast<std::uintptr_t>(w));
  EXPECT_EQ(send_message_timeout(h, WM_GETTEXTLENGTH, 0, 0, 300), 5);
  EXPECT_EQ(window_menu(h), 0u);

  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, 42, L"&Print\tCtrl+P");
  ASSERT_TRUE(SetMenu(w, menu));
  std::uintptr_t m = window_menu(h);
  EXPECT_EQ(m, reinterpret_cast<std::uintptr_t>(menu));
  auto text = menu_string(m, 42, 256);
  ASSERT_TRUE(text);
  EXPECT_EQ(utf16_to_utf8(*text), "&Print\tCtrl+P");
  EXPECT_FALSE(menu_string(m, 43, 256));
  DestroyWindow(w);
}

}  // namespace
}  // namespace talvoro::os
