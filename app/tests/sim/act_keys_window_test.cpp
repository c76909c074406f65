// Keys and text without a target: the window they really reach while the acted window waits for a
// modal dialog of its own, after activate_window, and for a plain acted window.

#include "act/actions.h"
#include "act_fixture.h"
#include "map/freshness.h"
#include "os/sim/input_journal.h"
#include "steps/executor.h"

namespace talvoro::act::testing {
namespace {

using Json = nlohmann::ordered_json;

// An editor whose Save As dialog is open (the editor disabled meanwhile, as Windows does for a
// modal dialog), and a notes window.
class KeysWindowTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    notes = add_app("Notes", "notes.exe", {1000, 0, 1800, 700});
    notes_text = field(notes, kDoc, "Text", {1010, 40, 1790, 690});
    editor = add_app("notes.txt - Editor", "editor.exe", {0, 0, 900, 800}, "Notepad");
    editor_text = field(editor, kDoc, "Text Editor", {10, 40, 890, 790});
    dialog = add_app("Save As", "editor.exe", {200, 200, 700, 500}, "#32770");
    file_name = field(dialog, kEdit, "File name:", {300, 400, 650, 424});
    os::sim::desktop().with_window(os::WindowHandle(dialog),
                                   [&](os::sim::SimWindow& w) { w.owner = os::WindowHandle(editor); });
    set_disabled(editor, true);
    os::sim::desktop().set_window_pos(os::WindowHandle(dialog), os::kHwndTop, 0, 0, 0, 0,
                                      os::swp::kNoMove | os::swp::kNoSize);
    focus(dialog);
    // The agent pressed Ctrl+S in the editor.
    map::set_acted_window(engine(), editor);
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  }
  SimElementPtr field(WindowHandle w, std::int32_t type, std::string name, os::Rect rect) {
    auto e = add(root(w), type, std::move(name), rect);
    e->value_pattern = true;
    e->focusable = true;
    e->has_focus = true;
    return e;
  }
  void set_disabled(WindowHandle w, bool disabled) {
    os::sim::desktop().with_window(os::WindowHandle(w), [&](os::sim::SimWindow& sw) {
      sw.style = disabled ? (sw.style | os::style::kDisabled) : (sw.style & ~os::style::kDisabled);
    });
  }
  std::string run(std::string_view action, const std::string& arguments) {
    std::string text = text_of(steps::execute_step(engine(), action, Json::parse(arguments)));
    return text.substr(0, text.find('\n'));
  }
  static std::string value(const SimElementPtr& e) {
    std::lock_guard lock(os::sim::element_state_lock());
    return e->value;
  }
  std::string into(WindowHandle w, const std::string& title) {
    return " into " + map::window_id_locked(engine(), w) + " \"" + title + "\" (";
  }

  WindowHandle notes = 0, editor = 0, dialog = 0;
  SimElementPtr notes_text, editor_text, file_name;
};

TEST_F(KeysWindowTest, KeysGoWhereTheyAreTakenAndTheAnswerNamesTheWindow) {
  struct Case {
    std::string what;
    std::function<void()> before;
    WindowHandle* gets;
    std::string title;
    SimElementPtr* field;
  };
  const Case cases[] = {
      {"the modal dialog in front of its disabled owner", [] {}, &dialog, "Save As", &file_name},
      {"the dialog behind the user's window: it is brought forward for the typing", [&] { focus(notes); },
       &dialog, "Save As", &file_name},
      {"the dialog the agent opened over an owner that is not disabled", [&] { set_disabled(editor, false); },
       &dialog, "Save As", &file_name},
      {"the dialog closed: the editor itself",
       [&] {
         set_disabled(editor, false);
         os::sim::desktop().remove_window(os::WindowHandle(dialog));
         focus(editor);
       },
       &editor, "notes.txt - Editor", &editor_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    changed();
    std::string typed = run("type_text", R"({"text": "name.txt", "observe": false})");
    EXPECT_TRUE(typed.starts_with("typed 8 chars" + into(*c.gets, c.title))) << typed;
    EXPECT_EQ(value(*c.field), "name.txt");
    std::string pressed = run("press", R"({"keys": "end", "observe": false})");
    EXPECT_TRUE(pressed.starts_with("pressed end" + into(*c.gets, c.title))) << pressed;
    std::lock_guard lock(os::sim::element_state_lock());
    (*c.field)->value.clear();
  }
  EXPECT_EQ(value(notes_text), "");
}

TEST_F(KeysWindowTest, TheActivatedWindowTakesTheKeys) {
  set_disabled(editor, false);
  os::sim::desktop().remove_window(os::WindowHandle(dialog));
  focus(editor);
  changed();
  ASSERT_TRUE(run("activate_window", R"({"window": "Notes", "observe": false})").starts_with("activated "));
  std::string typed = run("type_text", R"({"text": "hello", "observe": false})");
  EXPECT_TRUE(typed.starts_with("typed 5 chars" + into(notes, "Notes"))) << typed;
  EXPECT_EQ(value(notes_text), "hello");
  EXPECT_EQ(value(editor_text), "");
}

}  // namespace
}  // namespace talvoro::act::testing
