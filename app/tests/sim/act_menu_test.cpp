#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "../../../engine/tests/temp_folder.h"
#include "act/actions.h"
#include "act_fixture.h"
#include "i18n/tr.h"
#include "map/freshness.h"
#include "os/sim/input_journal.h"

namespace talvoro::act::testing {
namespace {

using os::sim::PostedMessage;
using os::sim::SentInput;

// An editor with a menu bar whose File menu opens with a click, and a viewer with a File menu of
// its own.
class MenuTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    viewer = add_app("Pictures - Viewer", "viewer.exe", {1000, 0, 1900, 700});
    auto vbar = add(root(viewer), kMenuBar, "Application", {1000, 30, 1900, 50});
    viewer_file = add(vbar, kMenuItem, "File", {1000, 30, 1050, 50});
    viewer_file->invoke_pattern = true;
    viewer_file->on_invoke = [this] { ++viewer_opened; };

    editor = add_app("notes.txt - Editor", "scribe.exe", {0, 0, 900, 700});
    auto bar = add(root(editor), kMenuBar, "Application", {0, 30, 900, 50});
    auto file = add(bar, kMenuItem, "&File", {0, 30, 50, 50});
    file->invoke_pattern = true;
    file->on_invoke = [this] { open_file_menu(); };
    // No UI Automation action: only the real mouse clicks it.
    add(bar, kMenuItem, "&Edit", {50, 30, 100, 50});
    // A toolbar's Save, there before any menu opened.
    add(root(editor), kMenuItem, "Save", {600, 30, 650, 50})->invoke_pattern = true;
    focus(editor);
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
    os::sim::clear_input_journal();
  }

  // The File menu's items show under the bar until one of them is clicked.
  void open_file_menu() {
    if (!file_menu.empty()) return;
    int top = 50;
    for (const char* name : {"&New\tCtrl+N", "Save &As...\tCtrl+Shift+S", "&Save\tCtrl+S", "Recent files"}) {
      auto item = add(root(editor), kMenuItem, name, {0, top, 200, top + 20});
      item->invoke_pattern = true;
      item->on_invoke = [this] { close_file_menu(); };
      file_menu.push_back(item);
      top += 20;
    }
    changed();
  }
  void close_file_menu() {
    if (file_menu.empty()) return;
    {
      std::lock_guard lock(os::sim::element_state_lock());
      auto& children = root(editor)->children;
      std::erase_if(children, [&](const SimElementPtr& c) {
        return std::find(file_menu.begin(), file_menu.end(), c) != file_menu.end();
      });
    }
    file_menu.clear();
    changed();
  }

  std::string menu(const std::string& path, std::optional<std::string> window = std::nullopt,
                   double wait = 0) {
    return text_of(menu_action(engine(), path, window, wait));
  }
  std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
  double seconds_since(os::SteadyTime t) {
    return std::chrono::duration<double>(os::clock().now() - t).count();
  }
  int escapes() {
    int n = 0;
    for (const SentInput& s : os::sim::journal_of<SentInput>())
      if (const auto* k = std::get_if<os::KeyboardInput>(&s.input); k && k->vk == 0x1B && !(k->flags & 0x2))
        ++n;
    for (const PostedMessage& m : os::sim::journal_of<PostedMessage>())
      if (m.message == os::msg::kKeyDown && m.wparam == 0x1B) ++n;
    return n;
  }

  WindowHandle editor = 0, viewer = 0;
  SimElementPtr viewer_file;
  int viewer_opened = 0;
  std::vector<SimElementPtr> file_menu;
};

TEST_F(MenuTest, LevelsMatchByTheirLabelsAndTheReportFollows) {
  struct Case {
    std::string path;
    std::string first_line;
  };
  // Editor elements: 2.1 menu bar, 2.2 File, 2.3 Edit, 2.4 the toolbar's Save; the File menu adds
  // 2.5 New, 2.6 Save As..., 2.7 Save, 2.8 Recent files.
  const Case cases[] = {
      // An exact form anywhere wins over a prefix, and a new item over one that was there.
      {"File > save", "menu: File (2.2) > Save (2.7)"},
      {" file → Save As… ", "menu: File (2.2) > Save As... (2.6)"},
      {"&FILE » sav", "menu: File (2.2) > Save As... (2.6)"},
      {">>File>>...>", "menu: File (2.2) > New (2.5)"},
      // No UI Automation action: the real mouse clicks it.
      {"Edit", "menu: Edit (2.3) by mouse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    close_file_menu();
    std::string text = menu(c.path);
    EXPECT_EQ(first_line(text), c.first_line);
    EXPECT_TRUE(text.substr(text.find('\n') + 1).starts_with("[seq ")) << text;
  }
  EXPECT_EQ(viewer_opened, 0);
  EXPECT_EQ(escapes(), 0);
}

TEST_F(MenuTest, TheChosenWindowAndItsFrontNote) {
  // The viewer's File is first in the map; the editor is the chosen window.
  focus(viewer);
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  std::string text = menu("File > Save", "Editor", 1);
  EXPECT_EQ(first_line(text),
            "menu: File (2.2) > Save (2.7) (window brought to the front: menus open only there)");
  EXPECT_EQ(engine().ports.foreground_top_window(), editor);
  EXPECT_EQ(viewer_opened, 0);
  // In front already: no note.
  close_file_menu();
  EXPECT_EQ(first_line(menu("File")), "menu: File (2.2)");

  EXPECT_EQ(menu("  > → » "), "Failed(ValueError: path is empty; e.g. 'File > Save As...')");
  EXPECT_EQ(menu("File", "Calendar"), "Failed(LookupError: window 'Calendar' not found)");
  blocklist::rebuild_blocklist({"scribe.exe"});
  EXPECT_EQ(menu("File"), "Failed(PermissionError: blocked application)");
  blocklist::rebuild_blocklist({});
}

TEST_F(MenuTest, TheNotFoundTextsAndTheEscapesAfterAnOpenedLevel) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // A first level that never shows: no Escape, the chosen window's items listed.
  struct Case {
    std::string path;
    double wait;
    std::string text;
    double waited;
  };
  const Case cases[] = {
      {"Tools", 0, R"(menu item 'Tools' not found; menu items on screen: "File", "Edit", "Save")", 0},
      {"Don't save", 2.5, R"(menu item "Don't save" not found; menu items on screen: "File", "Edit", "Save")",
       2.5},
      {"a\\b", -1, R"(menu item 'a\\b' not found; menu items on screen: "File", "Edit", "Save")", 0},
      {"Tools", kNaN, R"(menu item 'Tools' not found; menu items on screen: "File", "Edit", "Save")", 0},
      {"Tools", 100, R"(menu item 'Tools' not found; menu items on screen: "File", "Edit", "Save")", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    os::SteadyTime start = os::clock().now();
    EXPECT_EQ(menu(c.path, std::nullopt, c.wait), "Failed(ToolError: " + c.text + ")");
    EXPECT_NEAR(seconds_since(start), c.waited, 0.01);
  }
  EXPECT_EQ(escapes(), 0);
  // A window with no menu item: "none".
  WindowHandle empty = add_app("Blank", "blank.exe", {100, 100, 300, 300});
  EXPECT_EQ(menu("File", "Blank"),
            "Failed(ToolError: menu item 'File' not found; menu items on screen: none)");
  focus(editor);
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  (void)empty;

  // The second level never shows: one Escape, only the items that came with the click listed.
  os::sim::clear_input_journal();
  close_file_menu();
  EXPECT_EQ(menu("File > Print"),
            "Failed(ToolError: menu item 'Print' not found; menu items on screen: \"New\", \"Save As...\", "
            "\"Save\", \"Recent files\" (opened so far: File (2.2)))");
  EXPECT_EQ(escapes(), 1);

  // The Escapes take the action road: with takeover off, keys the window does not take posted are
  // not sent.
  os::sim::clear_input_journal();
  talvoro::testing::TempAppData appdata;
  std::filesystem::create_directories(appdata.data());
  std::ofstream(appdata.data() / "settings.json") << R"({"allow_takeover": false})";
  close_file_menu();
  EXPECT_TRUE(menu("File > Print").starts_with("Failed(ToolError: menu item 'Print' not found"));
  int real = 0;
  for (const SentInput& s : os::sim::journal_of<SentInput>())
    if (std::get_if<os::KeyboardInput>(&s.input)) ++real;
  EXPECT_EQ(real, 0);
}

TEST_F(MenuTest, TheListOfItemsIsCutAt400Characters) {
  for (int i = 0; i < 30; ++i)
    add(root(editor), kMenuItem, "Recently opened document number " + std::to_string(i),
        {300, 60 + 20 * i, 600, 80 + 20 * i});
  changed();
  std::string text = menu("Tools");
  const std::string head = "Failed(ToolError: menu item 'Tools' not found; menu items on screen: ";
  ASSERT_TRUE(text.starts_with(head)) << text;
  std::string list = text.substr(head.size(), text.size() - head.size() - 1);
  EXPECT_EQ(list.size(), 400u);
  EXPECT_TRUE(list.starts_with(R"("File", "Edit", "Save", "Recently opened document number 0", )")) << list;
}

}  // namespace
}  // namespace talvoro::act::testing
