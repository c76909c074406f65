// The install and uninstall commands on the stand-in Windows: the lines they report, the links
// they leave (read back through the stand-in's own shortcut reader), the refresh of an
// administrator task an older program file left, and the failures that do not stop the others.
#include <gtest/gtest.h>

#include "../font_fixture.h"
#include "clients/catalogue.h"
#include "clients/connected_record.h"
#include "os/sim/shell.h"
#include "os/sim/system.h"
#include "shell/admin_task_control.h"
#include "shell/icon_file.h"
#include "shell/install.h"
#include "shell/shortcuts.h"
#include "shell_fixture.h"

namespace talvoro::shell {
namespace {

using testing::StandInShell;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Everything install touches: a Startup link, a task of an older program file in the install
// folder, and a client connected from here.
void stage_everything(StandInShell& win) {
  ASSERT_TRUE(create_shortcut(kProductName, "startup", true));
  win.register_task(win.text(win.install_root() / "old" / "talvoro.exe"), true);
  clients::testing::write_file(win.home() / ".claude.json", "{}");
  clients::remember_connected("claude_code");
}

TEST(Install, ADryRunListsEveryStepAndChangesNothing) {
  StandInShell win;
  stage_everything(win);
  const std::string definition = win.registered_definition();
  std::string expected =
      clients::testing::read_file(talvoro::source_folder() / "app/tests/golden/install_dry_run.txt");
  for (std::size_t at; (at = expected.find("{base}")) != std::string::npos;)
    expected.replace(at, 6, win.text(win.base()));
  EXPECT_EQ(joined(install_shortcuts(true)), expected);
  EXPECT_FALSE(os::path_exists(icon_file_path()));
  EXPECT_FALSE(os::path_exists(win.desktop_link()));
  EXPECT_FALSE(os::path_exists(win.start_menu_link()));
  EXPECT_EQ(win.registered_definition(), definition);
  EXPECT_EQ(clients::testing::read_file(win.home() / ".claude.json"), "{}");
  EXPECT_EQ(StandInShell::starts("runas"), 0u);
}

TEST(Install, WritesTheIconTheLinksTheTaskAndTheClients) {
  StandInShell win;
  stage_everything(win);
  const std::vector<std::string> lines = install_shortcuts(false);
  ASSERT_EQ(lines.size(), 6u) << joined(lines);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("ok: ", 0), 0u) << line;
  EXPECT_EQ(lines[4], "ok: administrator task: " + win.text(win.install_root() / "old" / "talvoro.exe") +
                          " -> " + win.text(win.program()));

  struct Link {
    std::filesystem::path file;
    const char* arguments;
  };
  for (const Link& l : {Link{win.desktop_link(), "app"}, Link{win.start_menu_link(), "app"},
                        Link{win.startup_link(), "app --hidden"}}) {
    SCOPED_TRACE(l.file);
    std::optional<os::ShellLinkReading> link = os::load_shell_link(l.file);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, win.text(win.program()));
    EXPECT_EQ(link->arguments, l.arguments);
    EXPECT_EQ(link->working_folder, win.text(win.install_root()));
    EXPECT_EQ(link->description, "talvoro - screen vision and control for AI agents");
    EXPECT_EQ(link->icon_file, win.text(icon_file_path()));
    EXPECT_EQ(link->icon_index, 0);
  }
  EXPECT_EQ(clients::testing::read_file(icon_file_path()), icon_file_bytes());
  // The task now starts this program, its logon trigger kept.
  EXPECT_TRUE(admin_task_installed());
  EXPECT_NE(win.registered_definition().find("<LogonTrigger>"), std::string::npos);
  EXPECT_NE(clients::testing::read_file(win.home() / ".claude.json").find("\"talvoro\""), std::string::npos);
}

TEST(Install, ALinkWithoutTheIconFileTakesTheProgramsOwnIcon) {
  StandInShell win;
  auto made = create_shortcut(kProductName, "desktop", false);
  ASSERT_TRUE(made);
  std::optional<os::ShellLinkReading> link = os::load_shell_link(*made);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->icon_file, "");
  EXPECT_EQ(link->target, win.text(win.program()));
}

TEST(Install, OnlyWhatIsThereIsRefreshed) {
  struct Case {
    const char* what;
    const char* task_program;  // relative to the base folder; null: no task
  };
  const Case cases[] = {
      {"no Startup link, no task", nullptr},
      {"a task of this program", "root/talvoro.exe"},
      {"a task of a program outside the install folder", "elsewhere/talvoro.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell win;
    if (c.task_program) win.register_task(win.text(win.base() / c.task_program), false);
    const std::string definition = win.registered_definition();
    const std::vector<std::string> lines = install_shortcuts(false);
    // The icon and two links: install never turns autostart on, nor touches such a task.
    EXPECT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_FALSE(os::path_exists(win.startup_link()));
    EXPECT_EQ(win.registered_definition(), definition);
    EXPECT_EQ(StandInShell::starts("runas"), 0u);
  }
}

TEST(Install, AFailedLinkIsReportedAndTheLaterStepsStillRun) {
  StandInShell win;
  stage_everything(win);
  // The Start-menu Programs folder is a file: neither its folder nor its link can be made.
  std::filesystem::remove_all(win.programs());
  clients::testing::write_file(win.programs(), "not a folder");
  ::testing::internal::CaptureStdout();
  const int code = run_install(false);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  EXPECT_NE(printed.find("\nFAILED: shortcut " + win.text(win.start_menu_link()) +
                         ": OSError: The system cannot find the path specified.\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\nok: AI app Claude Code\n"), std::string::npos) << printed;
  EXPECT_TRUE(os::path_exists(win.desktop_link()));
}

TEST(Uninstall, TakesEverythingAway) {
  StandInShell win;
  stage_everything(win);
  ASSERT_EQ(install_shortcuts(false).size(), 6u);
  run_uninstall();
  for (const std::filesystem::path& link : {win.desktop_link(), win.start_menu_link(), win.startup_link()})
    EXPECT_FALSE(os::path_exists(link)) << link;
  EXPECT_FALSE(win.task_registered());
  EXPECT_EQ(clients::testing::read_file(win.home() / ".claude.json").find("\"talvoro\""), std::string::npos);
}

TEST(Uninstall, WithNothingThereAsksForNoElevation) {
  StandInShell win;
  run_uninstall();
  EXPECT_EQ(StandInShell::starts("runas"), 0u);
  EXPECT_EQ(StandInShell::starts("waited"), 0u);
}

}  // namespace
}  // namespace talvoro::shell
