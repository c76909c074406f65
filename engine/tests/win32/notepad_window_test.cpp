// Window information against a real window: a Notepad this test starts and ends.

#include <windows.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "notepad.h"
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

using testing::Notepad;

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
