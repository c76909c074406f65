// The toolbar reading of another process against a real common-controls library: Wine's own file
// manager, whose drive bar names its buttons with button texts.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notepad.h"
#include "os/windows.h"
#include "toolbars/toolbar_names.h"
#include "under_wine.h"
#include "wm/window_info.h"

namespace talvoro::toolbars {
namespace {

TEST(ForeignToolbar, ButtonsOfAnotherProcessAreNamedFromItsToolbar) {
  testing::WineProgram winefile(L"winefile.exe");
  if (!winefile.started() && !testing::under_wine())
    GTEST_SKIP() << "Wine's file manager is not on this system";
  ASSERT_TRUE(winefile.started());
  os::WindowHandle top = winefile.window();
  ASSERT_TRUE(top);
  clear_toolbar_caches();

  // Every toolbar's named buttons, with their places on screen.
  std::vector<ToolbarButton> on_screen;
  for (os::WindowHandle child : os::enum_child_windows(top)) {
    if (wm::window_class_name(child) != "ToolbarWindow32" || !os::is_window_visible(child)) continue;
    POINT origin{0, 0};
    ClientToScreen(reinterpret_cast<HWND>(child.value), &origin);
    for (ToolbarButton b : read_toolbar_buttons(child, top)) {
      b.rect = {b.rect.left + origin.x, b.rect.top + origin.y, b.rect.right + origin.x,
                b.rect.bottom + origin.y};
      on_screen.push_back(b);
    }
  }
  std::vector<std::string> names;
  for (const ToolbarButton& b : on_screen) names.push_back(b.name);
  // The drive bar: the shell's namespace and Wine's drives C: and Z:, each a button with its text.
  EXPECT_NE(std::find(names.begin(), names.end(), "C:\\"), names.end()) << ::testing::PrintToString(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "Z:\\"), names.end()) << ::testing::PrintToString(names);

  // A nameless button element over each named toolbar button takes its name; one elsewhere, and an
  // element of another role, keep theirs.
  std::vector<uia::UiaElement> elements;
  for (const ToolbarButton& b : on_screen) {
    uia::UiaElement e;
    e.role = "button";
    e.rect = {b.rect.left + 1, b.rect.top + 1, b.rect.right - 1, b.rect.bottom - 1};
    elements.push_back(e);
  }
  uia::UiaElement outside;
  outside.role = "button";
  outside.rect = {-50, -50, -40, -40};
  elements.push_back(outside);
  uia::UiaElement text = elements.front();
  text.role = "text";
  elements.push_back(text);
  name_buttons_from_toolbars(top, elements);
  for (std::size_t i = 0; i < on_screen.size(); ++i) EXPECT_EQ(elements[i].name, on_screen[i].name);
  EXPECT_EQ(elements[on_screen.size()].name, "");
  EXPECT_EQ(elements.back().name, "");
}

}  // namespace
}  // namespace talvoro::toolbars
