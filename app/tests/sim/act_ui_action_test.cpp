#include "act/actions.h"

#include "act/pattern.h"
#include "act_fixture.h"
#include "i18n/tr.h"
#include "map/freshness.h"
#include "os/sim/input_journal.h"

namespace talvoro::act::testing {
namespace {

class UiActionTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    app = add_app("Settings", "settings.exe", {0, 0, 900, 700});
    auto r = root(app);
    auto ok = add(r, kButton, "Apply", {10, 10, 110, 40});
    ok->invoke_pattern = true;
    ok->on_invoke = [this] { ++applied; };
    slow = add(r, kButton, "Export", {120, 10, 220, 40});
    slow->invoke_pattern = true;
    slow->failures["invoke"] = os::uia::ComStatus{os::uia::kUiaTimeout, "timed out"};
    dark = add(r, kCheckBox, "Dark mode", {10, 60, 210, 80});
    dark->toggle_state = 0;
    name = add(r, kEdit, "Name", {10, 100, 400, 124});
    name->value_pattern = true;
    add(r, kText, "Label only", {10, 140, 200, 160});
    auto tree = add(r, kTree, "Folders", {500, 10, 890, 690});
    docs = add(tree, kTreeItem, "Documents", {510, 20, 880, 40});
    docs->expand_state = 0;
    docs->failures["expand"] = os::uia::ComStatus{};  // answers "done" and stays collapsed
    pictures = add(tree, kTreeItem, "Pictures", {510, 40, 880, 60});
    pictures->expand_state = 0;
    city = add(r, kComboBox, "City", {10, 200, 300, 224});
    city->value_pattern = true;
    city->expand_state = 0;
    auto oslo = os::sim::make_element(kListItem, "Oslo", {10, 230, 300, 250});
    oslo->selected = false;
    oslo->parent = city.get();
    city->popup.push_back(oslo);
    focus(app);
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  }
  std::string act(const std::string& json) {
    auto args = tools::read_args<tools::UiActionArgs>(nlohmann::ordered_json::parse(json));
    EXPECT_TRUE(args) << json;
    std::string text = text_of(ui_action_action(engine(), *args));
    return text.substr(0, text.find('\n'));
  }
  WindowHandle app = 0;
  SimElementPtr slow, dark, name, docs, pictures, city;
  int applied = 0;
};

TEST_F(UiActionTest, PatternWordsAndWhatTheyAnswer) {
  const std::string apply = id_of("Apply"), exp = id_of("Export"), d = id_of("Dark mode"), n = id_of("Name"),
                    label = id_of("Label only"), c = id_of("City");
  struct Case {
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"target": ")" + apply + R"(", "observe": false})", apply + ": invoked"},
      {R"({"target": ")" + exp + R"(", "observe": false})",
       exp + ": invoked; the app is still busy with it (it probably opened a window)"},
      {R"({"target": ")" + d + R"(", "action": "toggle", "observe": false})", d + ": toggled"},
      {R"({"target": ")" + n + R"(", "action": "set_value", "value": "Ann", "observe": false})",
       n + ": value set"},
      {R"({"target": ")" + n + R"(", "action": "set_value", "observe": false})", n + ": value set"},
      {R"({"target": ")" + c + R"(", "action": "set_value", "value": "Oslo", "observe": false})",
       c + ": value set"},
      {R"({"target": ")" + c + R"(", "action": "set_value", "value": "Rome", "observe": false})",
       "Failed(RuntimeError: no item 'Rome' in this list; open it (click) to see its items)"},
      {R"({"target": ")" + label + R"(", "observe": false})",
       "Failed(RuntimeError: element does not support invoke; use click)"},
      {R"({"target": ")" + label + R"(", "action": "set_value", "observe": false})",
       "Failed(RuntimeError: element does not support set_value; use type_text)"},
      {R"({"target": ")" + apply + R"(", "action": "Invoke", "observe": false})",
       "Failed(ValueError: unknown action Invoke)"},
      {R"({"target": ")" + apply + R"(", "action": "expand", "observe": false})",
       "Failed(RuntimeError: element does not support expand)"},
      {R"({"action": "invoke"})", "Failed(ValueError: give target (element id) or query (its text))"},
      {R"({"query": "dark", "action": "toggle", "observe": false})",
       "found " + d + " checkbox \"Dark mode\" @110,70 unchecked in w1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    EXPECT_EQ(act(k.args), k.expected);
  }
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(name->value, "");
  EXPECT_EQ(*dark->toggle_state, 0);  // toggled twice
}

TEST_F(UiActionTest, NothingChangedFallsBackToTheMouseOnlyForItems) {
  // Expanding the tree item shows nothing new: with takeover allowed it is clicked with the mouse.
  os::sim::clear_input_journal();
  const std::string id = id_of("Documents");
  std::string expanded = act(R"({"target": ")" + id + R"(", "action": "expand"})");
  EXPECT_TRUE(expanded.starts_with(id + ": expanded -- nothing changed, so clicked it with the mouse "))
      << expanded;
  // The click at the item's point; the cursor then goes back.
  auto moves = os::sim::journal_of<os::sim::CursorMove>();
  ASSERT_GE(moves.size(), 2u);
  EXPECT_EQ(moves.front().to, (os::Point{695, 30}));
  EXPECT_EQ(moves.back().to, (os::Point{960, 540}));
  // An item that did expand: its own state is the effect, and nothing is clicked.
  os::sim::clear_input_journal();
  const std::string pics = id_of("Pictures");
  EXPECT_EQ(act(R"({"target": ")" + pics + R"(", "action": "expand"})"), pics + ": expanded");
  EXPECT_EQ(os::sim::journal_of<os::sim::CursorMove>().size(), 0u);
  // Invoke on a button that changes nothing: only the note.
  slow->failures.clear();
  std::string invoked = act(R"({"target": ")" + id_of("Export") + R"("})");
  EXPECT_EQ(invoked, id_of("Export") +
                         ": invoked -- but nothing changed on screen; the app may ignore UI Automation "
                         "here: try click (it falls back to the real mouse)");
}

TEST_F(UiActionTest, AnItemAlreadyInTheAskedStateIsSaidSoAndNotClicked) {
  auto tree = add(root(app), kTree, "Places", {500, 300, 890, 690});
  auto home = add(tree, kTreeItem, "Home", {510, 310, 880, 330});
  home->expand_state = 1;
  home->selected = true;
  auto work = add(tree, kTreeItem, "Work", {510, 330, 880, 350});
  work->expand_state = 0;
  {
    std::lock_guard lock(os::sim::element_state_lock());
    name->value = "Ann";
  }
  rescan();
  struct Case {
    std::string args;
    std::string expected;
  };
  const std::string h = id_of("Home"), w = id_of("Work"), n = id_of("Name");
  const Case cases[] = {
      {R"({"target": ")" + h + R"(", "action": "select"})",
       h + ": selected -- it was already selected, so nothing changed"},
      {R"({"target": ")" + h + R"(", "action": "expand"})",
       h + ": expanded -- it was already expanded, so nothing changed"},
      {R"({"target": ")" + w + R"(", "action": "collapse"})",
       w + ": collapsed -- it was already collapsed, so nothing changed"},
      {R"({"target": ")" + n + R"(", "action": "set_value", "value": "Ann"})",
       n + ": value set -- it was already holding that value, so nothing changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    os::sim::clear_input_journal();
    EXPECT_EQ(act(c.args), c.expected);
    EXPECT_TRUE(os::sim::journal_of<os::sim::CursorMove>().empty());
  }
}

TEST_F(UiActionTest, ClassicComboBoxesBySelection) {
  os::sim::SimWindow combo;
  combo.class_name = u"ComboBox";
  combo.parent = os::WindowHandle(app);
  combo.control_id = 1001;
  combo.rect = {10, 300, 300, 324};
  combo.scene = nlohmann::json::parse(R"({"items": ["Red", "Green"], "selected": 0})");
  os::WindowHandle w = os::sim::desktop().add_window(combo);
  EXPECT_EQ(set_classic_combo(w, "green"), 1);
  EXPECT_EQ(os::sim::desktop().window(w)->scene["selected"], 1);
  auto posted = os::sim::journal_of<os::sim::PostedMessage>();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().message, 0x0111u);
  EXPECT_EQ(posted.back().wparam, (1u << 16) | 1001u);
  EXPECT_EQ(set_classic_combo(w, "Blue"), 0);
  EXPECT_EQ(set_classic_combo(os::WindowHandle(app), "Red"), 2);
}

}  // namespace
}  // namespace talvoro::act::testing
