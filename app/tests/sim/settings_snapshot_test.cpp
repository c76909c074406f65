// The Settings page's form from the stored settings, by the type rule of each key, with the
// autostart and administrator states asked of the stand-in Task Scheduler.

#include "shell/settings_snapshot.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "shell/shortcuts.h"
#include "shell_fixture.h"

namespace talvoro {
namespace {

using shell::testing::StandInShell;

void expect_form(const SettingsForm& got, const SettingsForm& want) {
  EXPECT_EQ(got.fps, want.fps);
  EXPECT_EQ(got.idle_fps, want.idle_fps);
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.ocr, want.ocr);
  EXPECT_EQ(got.detector, want.detector);
  EXPECT_EQ(got.hybrid, want.hybrid);
  EXPECT_EQ(got.indicator, want.indicator);
  EXPECT_EQ(got.hotkey, want.hotkey);
  EXPECT_EQ(got.start_hidden, want.start_hidden);
  EXPECT_EQ(got.autostart, want.autostart);
  EXPECT_EQ(got.answer_panel, want.answer_panel);
  EXPECT_EQ(got.answer_key, want.answer_key);
  EXPECT_EQ(got.share_overlays, want.share_overlays);
  EXPECT_EQ(got.allow_takeover, want.allow_takeover);
  EXPECT_EQ(got.language, want.language);
  EXPECT_EQ(got.admin_rights, want.admin_rights);
  EXPECT_EQ(got.block, want.block);
}

TEST(SettingsSnapshot, TheStoredValuesByTheirTypeRule) {
  struct Case {
    const char* what;
    const char* file;  // null: no settings file
    void (*change)(SettingsForm&);
  };
  const Case cases[] = {
      {"no settings file", nullptr, [](SettingsForm&) {}},
      {"an empty object", "{}", [](SettingsForm&) {}},
      {"every key stored",
       R"({"fps": 30, "idle_fps": -2, "port": 9000, "ocr": "off", "detector": false, "hybrid": false,
           "indicator": false, "hotkey": false, "start_hidden": true, "answer_panel": false,
           "answer_key": "pause", "share_overlays": true, "allow_takeover": false, "language": "en",
           "block": ["game.exe", "other"]})",
       [](SettingsForm& f) {
         f.fps = "30";
         f.idle_fps = "-2";
         f.port = "9000";
         f.ocr = 2;
         f.detector = f.hybrid = f.indicator = f.hotkey = f.answer_panel = f.allow_takeover = false;
         f.start_hidden = f.share_overlays = true;
         f.answer_key = 5;
         f.language = 2;
         f.block = "game.exe\nother";
       }},
      {"values of other types count as missing",
       R"({"fps": 30.5, "idle_fps": "10", "port": null, "ocr": "ON", "detector": 0, "start_hidden": "true",
           "answer_key": "lalt", "language": "de", "block": "game.exe"})",
       [](SettingsForm&) {}},
      {"ocr on, the first key, Russian", R"({"ocr": "on", "answer_key": "rctrl", "language": "ru"})",
       [](SettingsForm& f) {
         f.ocr = 1;
         f.answer_key = 0;
         f.language = 1;
       }},
      {"an empty answer key and the system language", R"({"answer_key": "", "language": "", "ocr": "auto"})",
       [](SettingsForm&) {}},
      {"names of the blocklist only", R"({"block": ["a.exe", 5, "b.exe", {"c": 1}]})",
       [](SettingsForm& f) { f.block = "a.exe\nb.exe"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell win;
    if (c.file) clients::testing::write_file(settings_path(), c.file);
    SettingsForm want;
    c.change(want);
    expect_form(settings_snapshot(), want);
  }
}

// The two switches that are no settings keys come from the shell integration.
TEST(SettingsSnapshot, AutostartAndAdministratorRightsFromTheTaskScheduler) {
  struct Case {
    const char* what;
    bool startup_link;
    const char* task_program;  // null: no task; "": this program
    bool logon;
    bool autostart;
    bool admin;
  };
  const Case cases[] = {
      {"nothing", false, nullptr, false, false, false},
      {"the Startup shortcut", true, nullptr, false, true, false},
      {"the task with its logon trigger", false, "", true, true, true},
      {"the task without one, beside a Startup shortcut", true, "", false, false, true},
      {"a task of another program file", false, "C:\\old\\talvoro.exe", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell win;
    if (c.startup_link) {
      ASSERT_TRUE(shell::create_shortcut(shell::kProductName, "startup", true));
    }
    if (c.task_program)
      win.register_task(*c.task_program ? std::string(c.task_program) : win.text(win.program()), c.logon);
    const SettingsForm form = settings_snapshot();
    EXPECT_EQ(form.autostart, c.autostart);
    EXPECT_EQ(form.admin_rights, c.admin);
  }
}

}  // namespace
}  // namespace talvoro
