// An action that does not observe, then a read: the read rescans, also when no pixel of the screen
// changed (a covered window on Windows; every window here, whose capture counter stands still).

#include "act_fixture.h"
#include "map/freshness.h"
#include "read/wait_tool.h"
#include "steps/executor.h"
#include "tools/screen_tool.h"

namespace talvoro::act::testing {
namespace {

using Json = nlohmann::ordered_json;

class UnobservedTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    app = add_app("Settings", "settings.exe", {0, 0, 900, 700});
    auto r = root(app);
    auto name = add(r, kEdit, "Name", {10, 10, 400, 34});
    name->value_pattern = true;
    auto tree = add(r, kTree, "Sections", {10, 60, 400, 600});
    auto general = add(tree, kTreeItem, "General", {20, 70, 390, 90});
    general->expand_state = 0;
    auto system = os::sim::make_element(kTreeItem, "System", {40, 90, 390, 110});
    system->parent = general.get();
    general->popup.push_back(system);
    auto show = add(r, kCheckBox, "Show hidden", {10, 620, 300, 640});
    show->toggle_state = 0;
    focus(app);
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  }
  std::string act(std::string_view action, const std::string& arguments) {
    return text_of(steps::execute_step(engine(), action, Json::parse(arguments)));
  }
  std::string screen() {
    auto args = tools::read_screen_args(Json::parse(R"({"filter": "all"})"));
    tools::CallOutcome outcome = tools::handle_screen(engine(), *args);
    return std::get<tools::ToolResult>(outcome).content.at(0).at("text").get<std::string>();
  }
  WindowHandle app = 0;
};

TEST_F(UnobservedTest, TheNextReadSeesWhatTheActionChanged) {
  struct Case {
    std::string_view action;
    std::string arguments;
    std::string seen;  // in the map text read next
  };
  const std::string name = id_of("Name"), general = id_of("General"), show = id_of("Show hidden");
  const Case cases[] = {
      {"type_text", R"({"target": ")" + name + R"(", "text": "Ann", "observe": false})",
       "edit \"Name\" =\"Ann\""},
      {"ui_action", R"({"target": ")" + general + R"(", "action": "expand", "observe": false})",
       "treeitem \"System\""},
      {"ui_action", R"({"target": ")" + show + R"(", "action": "toggle", "observe": false})",
       "checkbox \"Show hidden\" @155,630 checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string done = act(c.action, c.arguments);
    EXPECT_EQ(done.find('\n'), std::string::npos) << done;  // no report of its own
    EXPECT_NE(screen().find(c.seen), std::string::npos) << screen();
  }
}

TEST_F(UnobservedTest, ABatchReportsWhatItsUnobservedStepsChanged) {
  const Json steps = Json::array({
      {{"type_text", {{"target", id_of("Name")}, {"text", "Ann"}, {"observe", false}}}},
      {{"ui_action", {{"target", id_of("General")}, {"action", "expand"}, {"observe", false}}}},
      {{"ui_action", {{"target", id_of("Show hidden")}, {"action", "toggle"}, {"observe", false}}}},
  });
  std::string report = act("do", Json{{"steps", steps}}.dump());
  EXPECT_EQ(report.find("no changes]"), std::string::npos) << report;
  for (const char* seen :
       {"~ 1.1 edit \"Name\" =\"Ann\"", "+ 1.", "checkbox \"Show hidden\" @155,630 checked"})
    EXPECT_NE(report.find(seen), std::string::npos) << seen << "\n" << report;
}

TEST_F(UnobservedTest, AWaitAfterAnUnobservedActionLooksAtTheNewMap) {
  act("ui_action", R"({"target": ")" + id_of("General") + R"(", "action": "expand", "observe": false})");
  std::string found = text_of(read::wait_tool(engine(), tools::WaitArgs{.text = "System", .timeout = 0}));
  EXPECT_FALSE(found.starts_with("TIMEOUT")) << found;
  act("ui_action", R"({"target": ")" + id_of("General") + R"(", "action": "collapse", "observe": false})");
  std::string gone =
      text_of(read::wait_tool(engine(), tools::WaitArgs{.text = "System", .timeout = 0, .gone = true}));
  EXPECT_FALSE(gone.starts_with("TIMEOUT")) << gone;
}

}  // namespace
}  // namespace talvoro::act::testing
