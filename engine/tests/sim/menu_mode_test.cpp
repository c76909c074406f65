// The stand-in's menu mode as GetGUIThreadInfo reports it, and what a menu in keyboard mode does to
// the keys that would otherwise reach the field.

#include "input_fixture.h"
#include "inputs/real_input.h"
#include "os/input.h"

namespace talvoro::testing {
namespace {

constexpr std::int32_t kMenuBarType = 50010;
constexpr std::uint32_t kBar = os::gui_flag::kInMenuMode;
constexpr std::uint32_t kPopup = os::gui_flag::kInMenuMode | os::gui_flag::kPopupMenuMode;

class MenuMode : public InputDesktop {
 protected:
  void SetUp() override {
    InputDesktop::SetUp();
    os::sim::add_child(os::sim::element_tree(editor),
                       os::sim::make_element(kMenuBarType, "Application", {100, 120, 700, 140}));
  }
  std::uint32_t flags(WindowHandle w) {
    return os::gui_thread_flags(os::window_thread_process_id(w).thread_id);
  }
  void press(std::uint16_t vk, bool up) {
    const inputs::KeyEvent event{vk, static_cast<std::uint8_t>(up ? 1 : 0)};
    ASSERT_TRUE(inputs::send_key_events({&event, 1}));
  }
  void tap(std::uint16_t vk) {
    press(vk, false);
    press(vk, true);
  }
};

constexpr std::uint16_t kAlt = 0x12, kF = 0x46, kEscape = 0x1B, kReturn = 0x0D, kTab = 0x09;

TEST_F(MenuMode, AltEscapeAndEnterMoveTheMenuOfTheWindowInFront) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::uint16_t, bool>> keys;  // virtual key, up
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"nothing pressed", {}, 0},
      {"Alt alone selects the menu bar", {{kAlt, false}, {kAlt, true}}, kBar},
      {"Alt with a letter opens a popup", {{kAlt, false}, {kF, false}, {kF, true}, {kAlt, true}}, kPopup},
      {"one Escape closes the popup and leaves the bar in keyboard mode",
       {{kAlt, false}, {kF, false}, {kF, true}, {kAlt, true}, {kEscape, false}, {kEscape, true}},
       kBar},
      {"a second Escape leaves menu mode",
       {{kAlt, false},
        {kF, false},
        {kF, true},
        {kAlt, true},
        {kEscape, false},
        {kEscape, true},
        {kEscape, false},
        {kEscape, true}},
       0},
      {"Enter runs the item and leaves it",
       {{kAlt, false}, {kF, false}, {kF, true}, {kAlt, true}, {kReturn, false}},
       0},
      {"Alt with another key is no menu key", {{kAlt, false}, {kTab, false}, {kTab, true}, {kAlt, true}}, 0},
      {"Alt twice selects and leaves the bar", {{kAlt, false}, {kAlt, true}, {kAlt, false}, {kAlt, true}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::sim::reset_input();
    for (auto [vk, up] : c.keys) press(vk, up);
    EXPECT_EQ(flags(editor), c.flags);
    EXPECT_EQ(flags(browser), 0u);  // another thread
  }
}

TEST_F(MenuMode, AMenuInKeyboardModeKeepsTheKeysFromTheField) {
  tap(kAlt);
  ASSERT_TRUE(inputs::type_text_real("ab"));
  EXPECT_EQ(value(name_field), "");
  tap(kEscape);
  ASSERT_EQ(flags(editor), 0u);
  ASSERT_TRUE(inputs::type_text_real("ab"));
  EXPECT_EQ(value(name_field), "ab");
  // A click ends the menu mode as well.
  tap(kAlt);
  ASSERT_TRUE(inputs::real_click(300, 300, "left", 1));
  EXPECT_EQ(flags(editor), 0u);
}

TEST_F(MenuMode, AWindowWithoutAMenuBarHasNoMenuModeAndASceneMayStartOrKeepOne) {
  press(kAlt, false);
  press(kF, false);
  press(kF, true);
  press(kAlt, true);
  os::sim::desktop().set_foreground(browser);
  EXPECT_EQ(flags(browser), 0u);
  os::sim::desktop().set_foreground(editor);
  os::sim::reset_input();
  os::sim::desktop().with_window(editor, [](os::sim::SimWindow& w) {
    w.scene["menu_mode"] = "popup";
    w.scene["menu_mode_sticks"] = true;
  });
  EXPECT_EQ(flags(editor), kPopup);
  tap(kEscape);
  tap(kEscape);
  EXPECT_EQ(flags(editor), kPopup);
}

}  // namespace
}  // namespace talvoro::testing
