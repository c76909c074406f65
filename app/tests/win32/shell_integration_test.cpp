// The shell integration of talvoro.exe for real, in the Wine prefix: install makes the desktop and
// Start-menu links (read back through the shell's own link object) and uninstall removes them,
// the self-test passes its checks with a second copy of the program, startfile opens a text file
// in Notepad, and the administrator task ends as Wine's schtasks allows.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../../../engine/tests/test_paths.h"
#include "../../../engine/tests/win32/under_wine.h"
#include "base/unicode.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/files.h"
#include "os/shell.h"
#include "os/windows.h"
#include "program_run.h"
#include "shell/admin_task_control.h"
#include "shell/schtasks.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::testing {
namespace {

using namespace std::chrono_literals;

std::filesystem::path talvoro_exe() {
  return build_path("app/talvoro.exe");
}

std::wstring command(std::wstring_view arguments) {
  return L"\"" + talvoro_exe().wstring() + L"\" " + std::wstring(arguments);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

bool same_file(const std::string& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(os::path_from_utf8(a), b, ec);
}

TEST(ShellIntegration, InstallMakesTheLinksAndUninstallRemovesThem) {
  if (!under_wine()) {
    GTEST_SKIP() << "it changes the user's desktop and Start menu: run under Wine";
  }
  TempFolder root;
  os::ScopedEnvVar root_env("TALVORO_ROOT", os::path_to_utf8(root.path()));
  const std::filesystem::path desktop = os::desktop_folder() / "Talvoro.lnk";
  const std::filesystem::path menu = os::path_from_utf8(os::env_var("APPDATA").value_or("")) / "Microsoft" /
                                     "Windows" / "Start Menu" / "Programs" / "Talvoro.lnk";
  const std::filesystem::path icon = root.path() / "icons" / "Talvoro-v4.ico";

  ProgramRun installed = run_program(command(L"install"));
  EXPECT_EQ(installed.exit_code, 0u) << installed.out;
  EXPECT_EQ(lines_of(installed.out), (std::vector<std::string>{"ok: icon " + os::path_to_utf8(icon),
                                                               "ok: shortcut " + os::path_to_utf8(desktop),
                                                               "ok: shortcut " + os::path_to_utf8(menu)}));
  for (const std::filesystem::path& file : {desktop, menu}) {
    SCOPED_TRACE(os::path_to_utf8(file));
    std::optional<os::ShellLinkReading> link = os::load_shell_link(file);
    ASSERT_TRUE(link);
    EXPECT_TRUE(same_file(link->target, talvoro_exe())) << link->target;
    EXPECT_EQ(link->arguments, "app");
    EXPECT_EQ(to_lower(link->working_folder), to_lower(os::path_to_utf8(root.path())));
    EXPECT_EQ(link->description, "talvoro - screen vision and control for AI agents");
    EXPECT_TRUE(same_file(link->icon_file, icon)) << link->icon_file;
  }

  ProgramRun removed = run_program(command(L"uninstall"));
  EXPECT_EQ(removed.exit_code, 0u);
  EXPECT_EQ(removed.out, "");
  EXPECT_FALSE(os::path_exists(desktop));
  EXPECT_FALSE(os::path_exists(menu));
}

TEST(ShellIntegration, TheSelfTestPassesItsFiveChecks) {
  ProgramRun run = run_program(command(L"selftest-shell"));
  EXPECT_EQ(run.exit_code, 0u) << run.out;
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  const char* names[] = {
      "shortcut: ", "shortcut removed: ", "another copy runs: ", "second start refused: ", "free again: "};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(lines[i].rfind(std::string("ok   ") + names[i], 0), 0u) << lines[i];
}

TEST(ShellIntegration, StartfileOpensATextFileInNotepad) {
  // Wine's prefix has the txtfile class but maps no extension to it, where Windows maps .txt.
  const wchar_t kClass[] = L"txtfile";
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.txt", nullptr, REG_SZ, kClass, sizeof kClass),
      ERROR_SUCCESS);
  TempFolder folder;
  const std::filesystem::path file = folder.path() / "startfile note.txt";
  std::ofstream(file) << "milk";
  ProgramRun run = run_program(command(L"startfile \"" + file.wstring() + L"\""));
  EXPECT_EQ(run.exit_code, 0u);
  os::WindowHandle notepad{};
  for (auto until = os::clock().now() + 20s; !notepad && os::clock().now() < until;
       os::clock().sleep_for(200ms)) {
    for (os::WindowHandle w : os::enum_windows())
      if (os::is_window_visible(w) && wm::window_title(w).find("startfile note") != std::string::npos)
        notepad = w;
  }
  ASSERT_TRUE(notepad) << "no Notepad window for the file";
  const os::ProcessId pid = os::window_thread_process_id(notepad).process_id;
  EXPECT_EQ(to_lower(wm::window_app_name(notepad)), "notepad.exe");
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_TRUE(process);
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

TEST(ShellIntegration, TheAdministratorTaskEndsAsWineAllows) {
  if (!under_wine()) {
    GTEST_SKIP() << "it registers a task at the highest level: run under Wine";
  }
  // Wine's schtasks registers the task, but answers every query with 0 and no output, so by the
  // presence rule the task never shows: creation reports it missing, and nothing is removed.
  Result<void> created = shell::create_admin_task(false);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "OSError: the task could not be created (schtasks exit code 0)");
  EXPECT_FALSE(shell::admin_task_exists());
  EXPECT_FALSE(shell::admin_task_installed());
  EXPECT_TRUE(shell::remove_admin_task());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(os::temp_folder(), ec))
    EXPECT_NE(entry.path().filename().string().rfind("talvoro-task-", 0), 0u) << entry.path();
  // What Wine registered goes again, straight through its schtasks.
  (void)shell::run_schtasks({"/Delete", "/TN", "Talvoro (admin)", "/F"});
}

}  // namespace
}  // namespace talvoro::testing
