#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../journal_reset.h"
#include "act_fixture.h"
#include "config/local_date.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "journal/journal.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "notes/app_store.h"
#include "notes/save_recipe.h"
#include "os/sim/input_journal.h"
#include "presence/presence.h"
#include "steps/do_runner.h"
#include "steps/executor.h"
#include "steps/notify_user.h"

namespace talvoro::steps {
namespace {

using act::testing::ActTest;
using act::testing::kButton;
using act::testing::kEdit;
using act::testing::kSpinner;
using act::testing::text_of;
using journal::testing::reset_journal;
using Json = nlohmann::ordered_json;
using journal::JournalEntry;

// A sign-in window in front with a password field, and a notes window beside it.
class StepsTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    set_pause_flag(false);
    reset_journal();
    login = add_app("Sign in", "login.exe", {0, 0, 800, 600});
    auto r = root(login);
    user = add(r, kEdit, "User", {100, 20, 400, 44});
    user->value_pattern = true;
    user->focusable = true;
    password = add(r, kEdit, "Password", {100, 60, 400, 84});
    password->value_pattern = true;
    password->focusable = true;
    password->password = true;
    auto sign_in = add(r, kButton, "Sign in", {100, 100, 200, 130});
    sign_in->invoke_pattern = true;
    auto save = add(r, kButton, "  Сохранить  ", {220, 100, 320, 130});
    save->invoke_pattern = true;
    // A field without a name, and a control without one whose value names it.
    auto card = add(r, kEdit, "", {100, 140, 400, 164});
    card->value_pattern = true;
    card->value = "4929 1234 5678 9012";
    auto counter = add(r, kSpinner, "", {420, 140, 480, 164});
    counter->value_pattern = true;
    counter->value = "42";
    notes = add_app("Notes", "notes.exe", {900, 0, 1500, 600});
    focus(login);
    os::sim::desktop().set_cursor({960, 540});
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  }
  void TearDown() override {
    set_pause_flag(false);
    reset_journal();
    ActTest::TearDown();
  }
  // {Name} in the text stands for the id of the element named so.
  std::string with_ids(std::string text) {
    for (const char* name : {"User", "Password", "Sign in", "Save"}) {
      std::string mark = std::string("{") + name + "}";
      std::string id = id_of(std::string(name) == "Save" ? "Сохранить" : name);
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), id);
    }
    return text;
  }
  std::string run(std::string_view action, const std::string& arguments) {
    return text_of(execute_step(engine(), action, Json::parse(with_ids(arguments))));
  }
  std::vector<Json> steps_of(const std::string& app) {
    journal::Journal& j = journal::journal();
    std::lock_guard lock(j.lock);
    auto it = j.steps_by_app.find(app);
    return it == j.steps_by_app.end() ? std::vector<Json>{} : it->second;
  }

  testing::TempAppData appdata;
  map::WindowHandle login = 0, notes = 0;
  os::sim::SimElementPtr user, password;
};

TEST_F(StepsTest, WhatEachActionIsRecordedAs) {
  struct Case {
    std::string_view action;
    std::string args;
    std::string want;  // the step's JSON, "no step", "password" or "nameless"
  };
  const Case cases[] = {
      {"click", R"({"target": "{Save}"})", R"({"click":"Сохранить"})"},
      {"click", R"({"target": "{Save}", "button": "right", "count": 2})",
       R"({"click":{"query":"Сохранить","button":"right","count":2}})"},
      {"click", R"({"target": "{Save}", "button": "left", "count": 1})", R"({"click":"Сохранить"})"},
      // An element's content is never its name, whatever the element.
      {"click", R"({"target": "1.6"})", "nameless"},
      {"click", R"({"target": "1.5"})", "nameless"},
      {"click", R"({"target": "1.5", "x": 10, "y": 20})", R"({"click":{"x":10,"y":20}})"},
      {"type_text", R"({"text": "x", "target": "1.5"})", "nameless"},
      {"ui_action", R"({"target": "1.5", "action": "set_value", "value": "x"})", "nameless"},
      {"scroll", R"({"target": "1.5"})", "nameless"},
      {"move_mouse", R"({"target": "{Password}"})", R"({"move_mouse":{"query":"Password"}})"},
      {"click", R"({"target": "9.99"})", "no step"},
      {"click", R"({"target": "9.99", "x": 10, "y": 20})", R"({"click":{"x":10,"y":20}})"},
      {"click", R"({"target": "OK"})", R"({"click":"OK"})"},
      {"click", R"({"target": "{Save}", "query": "sign"})", R"({"click":"sign"})"},
      {"type_text", R"({"text": "abc"})", R"({"type_text":{"text":"abc"}})"},
      {"type_text", R"({"text": "abc", "enter": true, "clear": 0})",
       R"({"type_text":{"text":"abc","enter":true}})"},
      {"type_text", R"({"text": "ann", "target": "{User}"})",
       R"({"type_text":{"text":"ann","query":"User"}})"},
      {"type_text", R"({"text": "ann", "target": "9.99"})", "no step"},
      // What follows the Tab goes into a field nobody named.
      {"type_text", R"({"text": "ann\tx", "target": "{User}"})", "moved on"},
      {"type_text", R"({"text": "ann\nx", "target": "{User}"})",
       R"({"type_text":{"text":"ann\nx","query":"User"}})"},
      // The secret never becomes a step, however the field is named.
      {"type_text", R"({"text": "hunter2", "target": "{Password}"})", "password"},
      {"type_text", R"({"text": "hunter2", "query": "passw"})", "password"},
      {"press", R"({"keys": "ctrl+s", "repeat": 1, "hold": 2})", R"({"press":"ctrl+s"})"},
      {"press", R"({"keys": "ctrl+s", "repeat": 3})", R"({"press":{"keys":"ctrl+s","repeat":3}})"},
      {"press", R"({"keys": "ctrl+s", "repeat": 2.0})", R"({"press":"ctrl+s"})"},
      {"scroll", "{}", R"({"scroll":{"amount":-5}})"},
      {"scroll", R"({"amount": null, "horizontal": 1, "x": 5, "y": 6})",
       R"({"scroll":{"x":5,"y":6,"amount":-5,"horizontal":true}})"},
      {"scroll", R"({"target": "9.99"})", "no step"},
      {"scroll", R"({"query": "zzz"})", R"({"scroll":{"query":"zzz","amount":-5}})"},
      {"move_mouse", "{}", "no step"},
      {"move_mouse", R"({"target": "{Sign in}", "x": 1, "y": 2})", R"({"move_mouse":{"query":"Sign in"}})"},
      {"wait", R"({"text": "Готово", "timeout": 10})", R"({"wait":"Готово"})"},
      {"wait", R"({"text": "Готово", "gone": true})", "no step"},
      {"menu", "{}", R"({"menu":""})"},
      {"menu", R"({"path": "File > Save", "window": "w1"})",
       R"({"menu":{"path":"File > Save","window":"w1"}})"},
      {"open", R"({"target": "notepad", "show": "max"})", R"({"open":"notepad"})"},
      {"open", R"({"target": ""})", "no step"},
      {"ui_action", R"({"target": "{Sign in}"})", R"({"ui_action":{"query":"Sign in","action":"invoke"}})"},
      {"ui_action", R"({"query": "User", "action": "set_value", "value": 7})",
       R"({"ui_action":{"query":"User","action":"set_value","value":7}})"},
      {"ui_action", R"({"query": "Password", "action": "set_value", "value": "4711"})", "password"},
      {"ui_action", R"({"target": "{Password}", "action": "set_value", "value": 4711})", "password"},
      {"ui_action", R"({"target": "{Password}", "action": "focus"})",
       R"({"ui_action":{"query":"Password","action":"focus"}})"},
      {"drag", R"({"x1": 1, "y1": 2, "x2": 3, "y2": "4"})", R"({"drag":{"x1":1,"y1":2,"x2":3,"y2":"4"}})"},
      {"drag", R"({"from_target": "{User}", "x1": 1, "y1": 2, "x2": 3, "y2": 4})", "no step"},
      {"activate_window", R"({"window": "w1"})", "no step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.args);
    JournalEntry e = journal::journal_record_step(engine(), c.action, Json::parse(with_ids(c.args)));
    std::string got = e.kind == JournalEntry::Kind::Step       ? e.step.dump()
                      : e.kind == JournalEntry::Kind::NoStep   ? "no step"
                      : e.kind == JournalEntry::Kind::Password ? "password"
                      : e.kind == JournalEntry::Kind::Nameless ? "nameless"
                      : e.kind == JournalEntry::Kind::MovedOn  ? "moved on"
                                                               : "too long";
    EXPECT_EQ(got, with_ids(c.want));
  }
}

// Keys pressed one at a time into a password field are the password too; keys that type nothing
// stay steps.
TEST_F(StepsTest, CharacterKeysIntoAPasswordFieldAreNoSteps) {
  password->has_focus = true;
  rescan();
  const std::pair<const char*, const char*> cases[] = {
      {"4", "password"},
      {"shift+h", "password"},
      {"!", "password"},
      {"space", "password"},
      {"num7", "password"},
      {"ctrl+alt+q", "password"},  // AltGr
      // A chord of character keys types each of them.
      {"4+7+1+1", "password"},
      {"shift+4+7", "password"},
      {"4+enter", "password"},
      {"ctrl+4+7", R"({"press":"ctrl+4+7"})"},
      {"win+4", R"({"press":"win+4"})"},
      {"enter", R"({"press":"enter"})"},
      {"tab", R"({"press":"tab"})"},
      {"shift+tab", R"({"press":"shift+tab"})"},
      {"ctrl+v", R"({"press":"ctrl+v"})"},
      {"alt+4", R"({"press":"alt+4"})"},
      {"backspace", R"({"press":"backspace"})"},
  };
  for (const auto& [keys, want] : cases) {
    JournalEntry e = journal::journal_record_step(engine(), "press", Json{{"keys", keys}});
    EXPECT_EQ(e.kind == JournalEntry::Kind::Step ? e.step.dump() : "password", want) << keys;
  }
  // With the focus in the user name field the same keys are steps.
  password->has_focus = false;
  user->has_focus = true;
  rescan();
  EXPECT_EQ(journal::journal_record_step(engine(), "press", Json{{"keys", "4"}}).step.dump(),
            R"({"press":"4"})");
}

// Keys into a window behind the one in front go where the agent's click put that window's focus,
// though the map marks the focus only in front.
TEST_F(StepsTest, KeysGoWhereTheAgentsClickPutTheFocusOfTheWindowBehind) {
  user->has_focus = true;
  auto pin = add(root(notes), kEdit, "Notes PIN", {950, 40, 1200, 64});
  pin->value_pattern = true;
  pin->focusable = true;
  pin->password = true;
  auto title = add(root(notes), kEdit, "Title", {950, 80, 1200, 104});
  title->value_pattern = true;
  title->focusable = true;
  // The window beside the one in front is read whole, as `screen` with its window reads it.
  map::scan_screen(engine(), true, false, false);
  EXPECT_EQ(journal::journal_record_step(engine(), "press", Json{{"keys", "4"}}).step.dump(),
            R"({"press":"4"})");
  std::string clicked = run("click", R"({"query": "Notes PIN", "observe": false})");
  ASSERT_TRUE(clicked.starts_with("found ")) << clicked;
  for (const char* keys : {"4", "4+7+1+1"}) {
    EXPECT_EQ(journal::journal_record_step(engine(), "press", Json{{"keys", keys}}).kind,
              JournalEntry::Kind::Password)
        << keys;
    EXPECT_EQ(journal::journal_record_step(engine(), "press", Json{{"keys", keys}, {"window", "Notes"}}).kind,
              JournalEntry::Kind::Password)
        << keys;
  }
  EXPECT_EQ(journal::journal_record_step(engine(), "type_text", Json{{"text", "4711"}}).kind,
            JournalEntry::Kind::Password);
  // A click elsewhere in that window moves its keys on.
  clicked = run("click", R"({"query": "Title", "observe": false})");
  ASSERT_TRUE(clicked.starts_with("found ")) << clicked;
  EXPECT_EQ(journal::journal_record_step(engine(), "press", Json{{"keys", "4"}}).step.dump(),
            R"({"press":"4"})");
}

// A field the map did not show yet when the step was taken: the commit, after the action found
// it, asks again and leaves the secret out.
TEST_F(StepsTest, AFieldThatShowsOnlyForTheActionIsAskedAgainAtTheCommit) {
  auto pin = add(root(login), kEdit, "Card PIN", {100, 180, 400, 204});
  pin->value_pattern = true;
  pin->password = true;
  JournalEntry e = journal::journal_record_step(
      engine(), "ui_action", Json{{"query", "card pin"}, {"action", "set_value"}, {"value", "4711"}});
  ASSERT_EQ(e.kind, JournalEntry::Kind::Step) << "the map as it was does not show the field";
  rescan();
  journal::journal_commit("login.exe", e);
  EXPECT_TRUE(steps_of("login.exe").empty());
  journal::Journal& j = journal::journal();
  std::lock_guard lock(j.lock);
  EXPECT_EQ(j.passwords_by_app["login.exe"], 1u);
}

TEST_F(StepsTest, BatchesAnswerInOneText) {
  const std::string clicked = "clicked {Sign in} @150,115 (in the background: pressed)";
  const std::string pressed =
      "pressed tab into w1 \"Sign in\" (mouse/focus taken for a moment: the window is in front: keys go "
      "through the real keyboard)";
  const std::string not_found =
      "LookupError: nothing named like 'No such thing' on screen (waited 3 s); read the screen with `screen` "
      "or "
      "scroll to it first";
  const std::string refused_pause =
      "FAILED: PermissionError: talvoro is paused by the user (a click on the on-screen pill, or Resume "
      "in the Talvoro window, resumes). Wait for the user.";
  struct Case {
    std::string steps;
    bool stop_on_error;
    bool paused;
    std::string want;
  };
  const Case cases[] = {
      {R"([{"click": {"target": "{Sign in}", "observe": false}}, {"notify_user": "signed in"},
           {"keys": {"keys": "tab", "observe": false}}])",
       true, false,
       "ran 3 step(s)\n1. click: " + clicked +
           "\n2. notify_user: indicator is off; tell the user in your reply\n3. press: " + pressed},
      {R"([{"press": {"keys": "tab", "observe": false}}, {"click": {"query": "No such thing", "observe": false}},
           {"press": {"keys": "tab", "observe": false}}])",
       true, false,
       "stopped at step 2 of 3\n1. press: " + pressed + "\n2. click: FAILED: " + not_found +
           "\nsteps 3-3 not run"},
      {R"([{"press": {"keys": "tab", "observe": false}}, {"click": {"query": "No such thing", "observe": false}},
           {"press": {"keys": "tab", "observe": false}}])",
       false, false,
       "ran 3 step(s)\n1. press: " + pressed + "\n2. click: FAILED: " + not_found + "\n3. press: " + pressed},
      {R"([{"press": {"keys": "tab", "observe": false}}, {"notify_user": "x"}])", true, true,
       "stopped at step 1 of 2\n1. press: " + refused_pause + "\nsteps 2-2 not run"},
      {R"([{"click": "OK"}, {"tap": 1}])", true, false,
       "Failed(ValueError: step 2: unknown action 'tap'; use one of: open, click, menu, type_text, press, "
       "scroll, drag, "
       "move_mouse, ui_action, highlight, clear_highlight, wait, activate_window, notify_user, show_answer)"},
      {R"([{"do": {"steps": [{"press": "a"}]}}])", true, false,
       "Failed(ValueError: step 1: unknown action 'do'; use one of: open, click, menu, type_text, press, "
       "scroll, drag, "
       "move_mouse, ui_action, highlight, clear_highlight, wait, activate_window, notify_user, show_answer)"},
      {R"([{"recipe": "login"}])", true, false,
       "Failed(ValueError: step 1: unknown action 'recipe'; use one of: open, click, menu, type_text, press, "
       "scroll, "
       "drag, move_mouse, ui_action, highlight, clear_highlight, wait, activate_window, notify_user, "
       "show_answer)"},
      {"[]", true, false, "Failed(ValueError: no steps)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    set_pause_flag(c.paused);
    std::string args = R"({"steps": )" + c.steps + R"(, "stop_on_error": )" +
                       (c.stop_on_error ? "true" : "false") + R"(, "observe": false})";
    // The pause refuses each step, not the batch: the batch itself is not an action.
    std::string got = text_of(run_steps(
        engine(), Json::parse(with_ids(args))["steps"].get<std::vector<Json>>(), c.stop_on_error, false));
    set_pause_flag(false);
    EXPECT_EQ(got, with_ids(c.want));
  }

  // Observed: one change report for the whole batch, after the step lines.
  std::string observed =
      text_of(run_steps(engine(),
                        Json::parse(with_ids(R"([{"type_text": {"text": "ann", "target": "{User}"}}])"))
                            .get<std::vector<Json>>(),
                        true, true));
  EXPECT_TRUE(observed.starts_with(
      "ran 1 step(s)\n1. type_text: typed 3 chars (in the background: value written)\n[seq "))
      << observed;
  EXPECT_NE(observed.find("\n~ " + with_ids("{User}") + " edit \"User\" =\"ann\""), std::string::npos)
      << observed;
}

TEST_F(StepsTest, AReportTurnsTheRunIntoADraftWithoutThePassword) {
  for (const char* step : {R"({"target": "{User}", "text": "ann", "observe": false})",
                           R"({"target": "{Password}", "text": "hunter2", "observe": false})"})
    ASSERT_FALSE(run("type_text", step).starts_with("Failed")) << step;
  EXPECT_EQ(password->value, "hunter2");
  ASSERT_FALSE(run("click", R"({"target": "{Sign in}", "observe": false})").starts_with("Failed"));
  ASSERT_FALSE(
      run("click", R"({"target": "{Sign in}", "observe": false})").starts_with("Failed"));  // a retry
  ASSERT_FALSE(run("press", R"({"keys": "tab", "observe": false})").starts_with("Failed"));
  ASSERT_FALSE(run("press", R"({"keys": "tab", "observe": false})").starts_with("Failed"));
  ASSERT_FALSE(run("scroll", R"({"x": 300, "y": 300, "observe": false})").starts_with("Failed"));
  // Not done: not recorded.
  EXPECT_TRUE(run("click", R"({"query": "No such thing", "observe": false})").starts_with("Failed"));

  const std::string offer =
      "shown to the user\nrecipe draft from your last 5 steps in login.exe (check it: drop wrong turns "
      "before "
      "saving):\n  1. {\"type_text\": {\"text\": \"ann\", \"query\": \"User\"}}\n  2. {\"click\": \"Sign "
      "in\"}\n"
      "  3. {\"press\": \"tab\"}\n  4. {\"press\": \"tab\"}\n  5. {\"scroll\": {\"x\": 300, \"y\": 300, "
      "\"amount\": -5}}\n"
      "  (a typed password was left out)\nIf the user may "
      "want this again, keep it: save_recipe(name=\"...\", about=\"...\", draft=true) -- or pass corrected "
      "steps "
      "yourself.";
  presence::Presence live(true);
  EXPECT_EQ(text_of(notify_user(live, Json::parse(R"({"message": "signed in"})"))), offer);
  EXPECT_EQ(offer.find("hunter2"), std::string::npos);
  {
    journal::Journal& j = journal::journal();
    std::lock_guard lock(j.lock);
    EXPECT_EQ(j.last_app, "");
    EXPECT_EQ(j.draft->app, "login.exe");
    EXPECT_TRUE(j.steps_by_app.empty());
    EXPECT_TRUE(j.passwords_by_app.empty());
  }
  // Saved from the draft: the recipes file holds no secret either.
  ASSERT_EQ(notes::save_recipe_tool(engine(),
                                    tools::SaveRecipeArgs{"sign in", std::nullopt, "", std::nullopt, true})
                .kind,
            tools::StepOutcome::Kind::Done);
  EXPECT_EQ(testing::read_bytes(notes::recipes_file_path("login.exe")).find("hunter2"), std::string::npos);

  // A second report finds no last application and leaves everything as it is.
  EXPECT_EQ(text_of(notify_user(live, Json::parse(R"({"message": "again"})"))), "shown to the user");
}

TEST_F(StepsTest, LongTextsStayOutOfTheJournalAndTheRecipesFileHasABound) {
  // Typing a long text works; the text is no step: the draft says so and holds none of it.
  const std::string long_text(100 * 1024, 'x');
  ASSERT_FALSE(run("type_text", R"({"target": "{User}", "text": ")" + long_text + R"(", "observe": false})")
                   .starts_with("Failed"));
  EXPECT_EQ(user->value, long_text);
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(run("press", R"({"keys": "tab", "observe": false})").starts_with("Failed"));
  presence::Presence live(true);
  std::string offer = text_of(notify_user(live, Json::parse(R"({"message": "done"})")));
  EXPECT_NE(offer.find("recipe draft from your last 3 steps in login.exe"), std::string::npos) << offer;
  EXPECT_NE(offer.find("\n  (1 step(s) of more than 64 KiB left out: type such text in pieces)\n"),
            std::string::npos)
      << offer;
  EXPECT_EQ(offer.find("xxxx"), std::string::npos);

  // Forty steps of 60 KiB each: the application's steps keep 1 MiB, the newest.
  const std::string piece(60 * 1024, 'y');
  for (int i = 0; i < 40; ++i)
    journal::journal_commit(
        "login.exe", {JournalEntry::Kind::Step, Json{{"type_text", {{"text", piece + std::to_string(i)}}}}});
  std::vector<Json> kept = steps_of("login.exe");
  ASSERT_EQ(kept.size(), 17u);  // as many steps of about 60 KiB as 1 MiB holds
  EXPECT_EQ(kept.back()["type_text"]["text"], piece + "39");

  // A recipes file holds at most 8 MiB; a save that would grow it beyond keeps the old file.
  std::vector<Json> steps(40, Json{{"type_text", {{"text", piece}}}});
  auto save = [&](const char* name) {
    return text_of(notes::save_recipe_tool(
        engine(), tools::SaveRecipeArgs{name, steps, "", std::string("login.exe"), false}));
  };
  for (const char* name : {"one", "two", "three"})
    ASSERT_TRUE(save(name).starts_with("saved recipe")) << name;
  const std::string before = testing::read_bytes(notes::recipes_file_path("login.exe"));
  std::string refused = save("four");
  EXPECT_TRUE(refused.starts_with("Failed(ValueError: the recipes of login.exe would take "))
      << refused.substr(0, 200);
  EXPECT_TRUE(
      refused.ends_with(" bytes, more than the 8 MiB (8388608 bytes) a recipes file may hold; delete some "
                        "recipes (save one with no "
                        "steps) or shorten their steps)"))
      << refused.substr(0, 300);
  EXPECT_EQ(testing::read_bytes(notes::recipes_file_path("login.exe")), before);
}

TEST_F(StepsTest, NotifyUserShowsAndAsks) {
  presence::Presence live(true);
  auto notices = [&] {
    return live.with_state([](presence::PresenceState& s) {
      return std::make_pair(s.ask_notice ? s.ask_notice->text : "-",
                            s.done_notice ? s.done_notice->text : "-");
    });
  };
  const std::uint32_t asked_before = ask_notification().changes;
  // Two recorded steps: an asking kind leaves them, a report drops them without an offer.
  for (int i = 0; i < 2; ++i)
    ASSERT_FALSE(run("press", R"({"keys": "tab", "observe": false})").starts_with("Failed"));
  EXPECT_EQ(
      text_of(notify_user(live, Json::parse(R"({"message": "Which\n  account?", "kind": " QUESTION "})"))),
      "shown to the user (waiting for their answer)");
  EXPECT_EQ(notices(), std::make_pair(std::string("Which account?"), std::string("-")));
  EXPECT_EQ(ask_notification().text, "Which account?");
  EXPECT_EQ(ask_notification().changes, asked_before + 1);
  EXPECT_EQ(steps_of("login.exe").size(), 2u);

  EXPECT_EQ(text_of(notify_user(live, Json::parse(R"({"message": "   "})"))), "shown to the user");
  EXPECT_EQ(notices(), std::make_pair(std::string("-"), i18n::tr("Готово")));
  EXPECT_TRUE(steps_of("login.exe").empty());
  EXPECT_EQ(text_of(notify_user(live, Json::parse(R"({"message": " ", "kind": "ask"})"))),
            "shown to the user (waiting for their answer)");
  EXPECT_EQ(notices().first, i18n::tr("Нужен ваш ответ"));
  EXPECT_EQ(text_of(notify_user(live, Json::parse("{\"message\": \"" + std::string(200, 'z') + "\"}"))),
            "shown to the user");
  EXPECT_EQ(notices().second, std::string(160, 'z'));
  EXPECT_EQ(ask_notification().changes, asked_before + 2);

  EXPECT_EQ(text_of(notify_user(live, Json::parse(R"({"kind": "done"})"))),
            "Failed(ValueError: notify_user: missing field `message`)");
  // The pill does not run here: the agent is told to say it in its reply.
  EXPECT_EQ(run("notify_user", R"({"message": "done"})"), "indicator is off; tell the user in your reply");
}

TEST_F(StepsTest, RecipesReplayAndCountTheirRuns) {
  notes::Recipes recipes;
  recipes.emplace_back("Sign In",
                       Json::parse(R"({"about": "", "steps": [{"click": "Sign in"}, {"keys": "tab"}],
                                                  "saved": "2020-01-01", "runs": "x"})"));
  recipes.emplace_back(
      "broken", Json::parse(R"({"steps": [{"keys": "tab"}, {"click": "No such thing"}, {"keys": "tab"}],
                                                 "runs": 4})"));
  recipes.emplace_back("stepless", Json::parse(R"({"about": "x"})"));
  Json many = Json::array();
  for (int i = 0; i < 41; ++i) many.push_back(Json{{"keys", "tab"}});
  recipes.emplace_back("long", Json{{"steps", many}});
  {
    auto lock = notes::lock_app_file(notes::recipes_file_path("login.exe"));
    ASSERT_TRUE(notes::write_recipes_file("login.exe", recipes));
  }
  journal::journal_commit("login.exe", {JournalEntry::Kind::Step, Json{{"press", "f1"}}});

  std::string ran = run("recipe", R"({"name": "sign in"})");  // the application in front, any letter case
  EXPECT_TRUE(
      ran.starts_with("recipe 'Sign In' (login.exe)\nran 2 step(s)\n1. click: found 1.3 button \"Sign in\" "
                      "@150,115 in w1 | clicked 1.3 @150,115"))
      << ran;
  EXPECT_NE(ran.find("\n2. press: pressed tab"), std::string::npos) << ran;
  recipes = notes::load_recipes("login.exe");
  EXPECT_EQ(recipes[0].second["runs"], 1);  // a text counts as 0
  EXPECT_EQ(recipes[0].second["last_run"], local_date_today());
  EXPECT_EQ(recipes[0].second.items().begin().key(), "about");
  // The replayed steps were not recorded, and the run cleared what was.
  EXPECT_TRUE(steps_of("login.exe").empty());

  journal::journal_commit("login.exe", {JournalEntry::Kind::Step, Json{{"press", "f1"}}});
  std::string stopped = run("recipe", R"({"name": "broken", "app": "login.exe"})");
  EXPECT_TRUE(
      stopped.starts_with("recipe 'broken' (login.exe) FAILED -- fix the steps and save_recipe again\n"
                          "stopped at step 2 of 3\n"))
      << stopped;
  EXPECT_EQ(notes::find_recipe("login", "broken")->recipe["runs"], 4);
  EXPECT_FALSE(notes::find_recipe("login", "broken")->recipe.contains("last_run"));
  EXPECT_TRUE(steps_of("login.exe").empty());

  EXPECT_EQ(run("recipe", R"({"name": "stepless"})"), "Failed(ToolError: ValueError: no steps)");
  EXPECT_EQ(run("recipe", R"({"name": "long"})"), "Failed(ToolError: ValueError: at most 40 steps per call)");
  EXPECT_EQ(run("recipe", R"({"name": "it's"})"),
            "Failed(ToolError: no recipe \"it's\" for login.exe; saved: Sign In, broken, stepless, long)");
  EXPECT_EQ(run("recipe", R"({"name": "x", "app": "other.exe"})"),
            "Failed(ToolError: no recipe 'x' for other.exe; saved: none)");
  EXPECT_EQ(run("recipe", R"({"app": "other.exe"})"), "Failed(ValueError: recipe: missing field `name`)");
}

}  // namespace
}  // namespace talvoro::steps
