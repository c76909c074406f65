#include "notes/save_recipe.h"

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"
#include "journal_reset.h"
#include "journal/journal.h"
#include "notes/app_store.h"
#include "os/files.h"

namespace talvoro::notes {
namespace {

using journal::testing::reset_journal;
using tools::StepOutcome;

class SaveRecipeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_journal(); }
  void TearDown() override { reset_journal(); }
  StepOutcome save(std::string name, std::optional<const char*> steps,
                   std::optional<std::string> app = "Notepad", bool draft = false) {
    tools::SaveRecipeArgs args;
    args.name = std::move(name);
    if (steps) args.steps = Json::parse(*steps).get<std::vector<Json>>();
    args.app = std::move(app);
    args.draft = draft;
    return save_recipe_tool(engine, std::move(args));
  }
  std::string path() const { return os::path_to_utf8(recipes_file_path("notepad")); }

  testing::TempAppData appdata;
  map::Engine engine{map::MapPorts{}};
};

TEST_F(SaveRecipeTest, StepsAreCheckedBeforeAnythingIsStored) {
  std::string forty = "[";
  for (int i = 0; i < 40; ++i) forty += std::string(i ? ", " : "") + R"({"press": "f5"})";
  struct Case {
    std::string steps;
    std::string want;  // with {path}
  };
  const Case cases[] = {
      {R"([{"click": "13.7"}])",
       "Failed(ValueError: not saved: step 1: click target='13.7' is an element id, valid only on today's "
       "screen; use "
       "query=\"its visible text\" (or a menu path) instead)"},
      {R"([{"click": "Save"}, {"drag": {"from_target": "w3", "to_target": "2.v4"}}])",
       "Failed(ValueError: not saved: step 2: drag from_target='w3' is an element id, valid only on today's "
       "screen; "
       "use query=\"its visible text\" (or a menu path) instead; step 2: drag to_target='2.v4' is an element "
       "id, "
       "valid only on today's screen; use query=\"its visible text\" (or a menu path) instead)"},
      {R"([{"click": "13.7"}, {"tap": 1}])",
       "Failed(ValueError: step 2: unknown action 'tap'; use one of: open, click, menu, type_text, press, "
       "scroll, "
       "drag, move_mouse, ui_action, highlight, clear_highlight, wait, activate_window, notify_user, "
       "show_answer)"},
      {R"([{"click": "Save"}, {"click": {"x": 1, "y": 2}}, {"press": "f5"}, {"wait": "ok"}, {"drag": {"x2": 0}}])",
       "saved recipe 'it' for Notepad: 5 steps ({path}) (steps 2, 5 use x,y: they break when the window "
       "moves or "
       "the screen changes; prefer text)"},
      {forty + "]", "saved recipe 'it' for Notepad: 40 steps ({path})"},
      {forty + R"(, {"x": 1}])", "Failed(ValueError: at most 40 steps in a recipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.substr(0, 60));
    StepOutcome o = save("it", c.steps.c_str());
    std::string got = o.kind == StepOutcome::Kind::Done ? o.text : "Failed(" + o.text + ")";
    std::string want = c.want;
    if (auto at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, path());
    EXPECT_EQ(got, want);
  }
  // The saved steps are the given values, not the parser's form.
  EXPECT_EQ(find_recipe("notepad", "it")->recipe["steps"][0], Json::parse(R"({"press": "f5"})"));
}

TEST_F(SaveRecipeTest, NoStepsDeletes) {
  EXPECT_EQ(save("it's", std::nullopt), StepOutcome::done("no recipe \"it's\" for Notepad"));
  EXPECT_FALSE(std::filesystem::exists(recipes_file_path("notepad")));
  ASSERT_EQ(save("a", R"([{"press": "f5"}])").kind, StepOutcome::Kind::Done);
  ASSERT_EQ(save("b", R"([{"press": "f6"}])").kind, StepOutcome::Kind::Done);
  EXPECT_EQ(save(" A ", "[]"), StepOutcome::done("recipe ' A ' for Notepad deleted"));
  EXPECT_EQ(find_recipe("notepad", "b")->recipe["steps"][0]["press"], "f6");
  EXPECT_EQ(save("b", std::nullopt), StepOutcome::done("recipe 'b' for Notepad deleted"));
  EXPECT_FALSE(std::filesystem::exists(recipes_file_path("notepad")));
}

TEST_F(SaveRecipeTest, TheDraftAndTheJournal) {
  const char* no_draft =
      "ValueError: no recipe draft: it is offered by notify_user(kind='done') after 3+ steps in one app; "
      "pass steps "
      "yourself";
  EXPECT_EQ(save("d", std::nullopt, std::nullopt, true), StepOutcome::failed(no_draft));

  for (const char* keys : {"a", "b", "c"})
    journal::journal_commit("Paint.exe", {journal::JournalEntry::Kind::Step, Json{{"press", keys}}});
  ASSERT_TRUE(journal::journal_take_draft());
  journal::journal_commit("calc.exe", {journal::JournalEntry::Kind::Step, Json{{"press", "1"}}});

  // The draft of another application is taken without an app, and names the file.
  EXPECT_EQ(save("d", std::nullopt, std::nullopt, true),
            StepOutcome::done("saved recipe 'd' for Paint.exe: 3 steps (" +
                              os::path_to_utf8(recipes_file_path("paint")) + ")"));
  // The app's recorded steps, when it has no draft.
  EXPECT_EQ(save("c", std::nullopt, "calc.exe", true).kind, StepOutcome::Kind::Done);
  EXPECT_EQ(find_recipe("calc", "c")->recipe["steps"], Json::parse(R"([{"press": "1"}])"));
  // Saving cleared both: nothing is left to take.
  EXPECT_EQ(save("d", std::nullopt, "paint.exe", true), StepOutcome::failed(no_draft));
  EXPECT_EQ(save("c", std::nullopt, "calc.exe", true), StepOutcome::failed(no_draft));
  // Given steps win over the draft flag.
  EXPECT_EQ(save("e", R"([{"press": "f5"}])", "Notepad", true).kind, StepOutcome::Kind::Done);
}

}  // namespace
}  // namespace talvoro::notes
