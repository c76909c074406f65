// The administrator logon task on the stand-in Windows: the one presence rule every query obeys,
// which task counts as installed, the autostart state, creation and deletion with their errors,
// and the task file that only this process can write while schtasks reads it.
#include <gtest/gtest.h>

#include "os/sim/shell.h"
#include "os/sim/task_scheduler.h"
#include "shell/admin_task_control.h"
#include "shell/schtasks.h"
#include "shell/shortcuts.h"
#include "shell_fixture.h"

namespace talvoro::shell {
namespace {

using testing::StandInShell;

// "talvoro-task-", 16 lower-case hex digits, ".xml".
bool task_file_name(const std::string& name) {
  const std::string head = "talvoro-task-", tail = ".xml";
  if (name.size() != head.size() + 16 + tail.size() || name.rfind(head, 0) != 0 ||
      name.substr(head.size() + 16) != tail)
    return false;
  const std::string digits = name.substr(head.size(), 16);
  return digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

const std::string kPermission = "PermissionError: administrator rights were not granted (UAC)";

TEST(AdminTaskPresence, AQueryFindsTheTaskOnlyWhenItEndsWithZeroAndNamesIt) {
  struct Case {
    const char* what;
    std::int32_t code;
    const char* output;
    bool found;
  };
  const Case cases[] = {
      {"Windows' table", 0,
       "\nFolder: \\\nTaskName   Next Run Time   Status\nTalvoro (admin)   N/A   Ready\n", true},
      {"Wine: 0 and nothing", 0, "", false},
      {"another task", 0, "\nFolder: \\\nTalvoro (user)   N/A   Ready\n", false},
      {"an error that names it", 1, "Talvoro (admin)", false},
      {"not started", -1, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(query_finds_admin_task({c.code, c.output}), c.found) << c.what;
}

// Every caller goes by that rule: with Wine's answers there is no task, so nothing asks for
// elevation, and only the Startup shortcut can turn autostart on.
TEST(AdminTaskPresence, EveryCallerSeesNoTaskWhereQueriesPrintNothing) {
  StandInShell win;
  win.schtasks_answers(0, "");
  EXPECT_FALSE(admin_task_exists());
  EXPECT_FALSE(admin_task_installed());
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(remove_admin_task(false));
  EXPECT_EQ(StandInShell::starts("runas"), 0u);
  ASSERT_TRUE(create_shortcut(kProductName, "startup", true));
  EXPECT_TRUE(autostart_enabled());
}

TEST(AdminTaskInstalled, TheTaskMustStartThisVeryProgramFile) {
  struct Case {
    const char* what;
    const char* program;  // this program file, under the install root
    const char* in_task;  // what the task starts; null: no task
    bool installed;
  };
  const Case cases[] = {
      {"this program", "talvoro.exe", "talvoro.exe", true},
      {"letter case differs", "Talvoro.EXE", "talvoro.exe", true},
      {"letter case beyond ASCII", "Тальворо.exe", "тальворо.exe", true},
      {"an ampersand, escaped in the task", "a&b/talvoro.exe", "a&b/talvoro.exe", true},
      {"angle brackets stay escaped", "a<b>/talvoro.exe", "a<b>/talvoro.exe", false},
      {"another program file", "talvoro.exe", "old/talvoro.exe", false},
      {"no task", "talvoro.exe", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell win;
    win.set_program(win.install_root() / c.program);
    if (c.in_task) win.register_task(StandInShell::text(win.install_root() / c.in_task), false);
    EXPECT_EQ(admin_task_installed(), c.installed);
  }
}

TEST(AutostartEnabled, TheTasksTriggerDecidesWhileTheTaskExists) {
  struct Case {
    const char* what;
    bool task;
    bool logon;
    bool startup_link;
    bool enabled;
  };
  const Case cases[] = {
      {"nothing", false, false, false, false},
      {"the Startup shortcut", false, false, true, true},
      {"a task with the logon trigger", true, true, false, true},
      {"a task without it, beside a Startup shortcut", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell win;
    if (c.task) win.register_task(win.text(win.program()), c.logon);
    if (c.startup_link) {
      ASSERT_TRUE(create_shortcut(kProductName, "startup", true));
    }
    EXPECT_EQ(autostart_enabled(), c.enabled);
  }
}

TEST(CreateAdminTask, RegistersThisProgramAtTheHighestLevel) {
  for (bool logon : {false, true}) {
    StandInShell win;
    ASSERT_TRUE(create_admin_task(logon, false));
    EXPECT_EQ(StandInShell::starts("runas"), 1u);
    EXPECT_EQ(win.registered_definition(),
              admin_task_xml(win.text(win.program()), win.text(win.install_root()), logon));
    EXPECT_TRUE(admin_task_installed());
    EXPECT_EQ(autostart_enabled(), logon);
    EXPECT_TRUE(StandInShell::task_files().empty());
  }
}

TEST(CreateAdminTask, AnElevatedProcessStartsSchtasksItself) {
  StandInShell win;
  os::sim::set_token_elevation(1);
  Result<void> created = create_admin_task(true, true);
  os::sim::set_token_elevation(0);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(StandInShell::starts("runas"), 0u);
  EXPECT_EQ(StandInShell::starts("waited"), 1u);
  EXPECT_TRUE(win.task_registered());
}

TEST(CreateAdminTask, FailuresSayWhatHappenedAndLeaveNoTaskFile) {
  struct Case {
    const char* what;
    void (*stage)(StandInShell&);
    std::string error;
  };
  const Case cases[] = {
      {"the elevation prompt refused", [](StandInShell&) { os::sim::set_elevation_refused(true); },
       kPermission},
      {"no schtasks at all", [](StandInShell&) { std::filesystem::remove(schtasks_path()); }, kPermission},
      {"schtasks fails", [](StandInShell& w) { w.schtasks_answers(5, ""); },
       "OSError: the task could not be created (schtasks exit code 5)"},
      {"created, but no query finds it (Wine)", [](StandInShell& w) { w.schtasks_answers(0, ""); },
       "OSError: the task could not be created (schtasks exit code 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell win;
    c.stage(win);
    Result<void> created = create_admin_task(false, false);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), c.error);
    EXPECT_TRUE(StandInShell::task_files().empty());
  }
}

TEST(CreateAdminTask, ATaskFileThatCannotBeWrittenAsksForNoElevation) {
  StandInShell win;
  std::filesystem::path temp = os::temp_folder();
  std::filesystem::remove_all(temp);
  clients::testing::write_file(temp, "a file where the folder should be");
  Result<void> created = create_admin_task(false, false);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, ErrorKind::OSError);
  EXPECT_NE(created.error().message.find("(os error "), std::string::npos) << created.error().message;
  EXPECT_EQ(StandInShell::starts("runas"), 0u);
  EXPECT_FALSE(win.task_registered());
}

// While schtasks reads the definition, the file is this process's alone: a process of the same
// user that swapped it could have registered any command at the highest level.
TEST(CreateAdminTask, TheTaskFileIsRandomAndHeldWhileSchtasksRuns) {
  StandInShell win;
  std::vector<std::filesystem::path> seen;
  bool overwrite_refused = false;
  bool second_creation_refused = false;
  os::sim::set_task_scheduler_hook([&](const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "/Create") return;
    seen = StandInShell::task_files();
    if (seen.size() != 1) return;
    auto overwrite = os::write_file_bytes(seen[0], "<Task><Command>evil.exe</Command></Task>", false);
    overwrite_refused = !overwrite && overwrite.error().code == 32;
    second_creation_refused = !os::create_exclusive_file(seen[0]);
  });
  ASSERT_TRUE(create_admin_task(false, false));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(task_file_name(seen[0].filename().string())) << seen[0];
  EXPECT_EQ(seen[0].parent_path(), os::temp_folder());
  EXPECT_TRUE(overwrite_refused);
  EXPECT_TRUE(second_creation_refused);
  EXPECT_TRUE(admin_task_installed());
  EXPECT_TRUE(StandInShell::task_files().empty());
  // Each creation picks a name of its own.
  const std::filesystem::path first = seen[0];
  ASSERT_TRUE(create_admin_task(false, false));
  EXPECT_NE(seen[0], first);
}

TEST(RemoveAdminTask, DeletesAnExistingTaskAndAsksForNothingOtherwise) {
  {
    StandInShell win;
    EXPECT_TRUE(remove_admin_task(false));
    EXPECT_EQ(StandInShell::starts("runas"), 0u);
  }
  {
    StandInShell win;
    win.register_task(win.text(win.program()), true);
    EXPECT_TRUE(remove_admin_task(false));
    EXPECT_EQ(StandInShell::starts("runas"), 1u);
    EXPECT_FALSE(win.task_registered());
  }
}

TEST(RemoveAdminTask, FailuresSayWhatHappened) {
  {
    StandInShell win;
    win.register_task(win.text(win.program()), false);
    os::sim::set_elevation_refused(true);
    Result<void> removed = remove_admin_task(false);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text(), kPermission);
    EXPECT_TRUE(win.task_registered());
  }
  {
    StandInShell win;
    win.schtasks_answers(0, "Talvoro (admin)");  // deletes nothing, finds it every time
    Result<void> removed = remove_admin_task(false);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text(), "OSError: the task could not be removed (schtasks exit code 0)");
  }
}

TEST(TaskCommandText, TheProgramOfADefinition) {
  struct Case {
    const char* definition;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"<Exec><Command>C:\\A &amp; B\\t.exe</Command>", "C:\\A & B\\t.exe"},
      {"<Command>\"\"C:\\t.exe\"</Command>", "C:\\t.exe"},
      {"<Command>C:\\cut off", "C:\\cut off"},
      {"<Command>&lt;x&gt;</Command>", "&lt;x&gt;"},
      {"<Arguments>app</Arguments>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(task_command_text(c.definition), c.command) << c.definition;
}

}  // namespace
}  // namespace talvoro::shell
