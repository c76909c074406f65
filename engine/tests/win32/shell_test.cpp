// The shell area against the real system: a shortcut file written by the shell's own link object
// and read back, a captured run, and a run that outlives its limit and is ended.

#include <windows.h>

#include <shlobj.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/command_quoting.h"
#include "base/utf.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/shell.h"
#include "os/win32/com_ref.h"

namespace talvoro::os {
namespace {

using namespace std::chrono_literals;

std::filesystem::path temp_file(const wchar_t* name) {
  return std::filesystem::temp_directory_path() / (std::to_wstring(GetCurrentProcessId()) + name);
}

TEST(Win32Shell, ShortcutTargetOfALinkTheShellWrote) {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::filesystem::path target = windows_folder() / "system32" / "notepad.exe";
  std::filesystem::path file = temp_file(L"-notepad.lnk");
  {
    win32::ComRef<IShellLinkW> link;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void()));
    ASSERT_HRESULT_SUCCEEDED(link->SetPath(target.c_str()));
    win32::ComRef<IPersistFile> persist;
    ASSERT_HRESULT_SUCCEEDED(link->QueryInterface(IID_IPersistFile, persist.put_void()));
    ASSERT_HRESULT_SUCCEEDED(persist->Save(file.c_str(), TRUE));
  }
  auto read = shortcut_target_path(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::filesystem::path(std::wstring(read->begin(), read->end())).filename(), L"notepad.exe");
  EXPECT_EQ(shortcut_target_path(temp_file(L"-missing.lnk")), std::nullopt);
  std::filesystem::remove(file);
}

TEST(Win32Shell, CapturedRunAndItsLimit) {
  std::filesystem::path cmd = windows_folder() / "system32" / "cmd.exe";
  auto said = run_captured(cmd, join_command_line({path_to_utf8(cmd), "/c", "echo hello"}), 20s);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->out.substr(0, 5), "hello");
  EXPECT_EQ(said->exit_code, 0u);

  // Both streams on pipes of their own, and the exit code.
  auto both =
      run_captured(cmd, join_command_line({path_to_utf8(cmd), "/c", "echo out& echo err 1>&2& exit 3"}), 20s);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->out.substr(0, 3), "out");
  EXPECT_EQ(both->err.substr(0, 3), "err");
  EXPECT_EQ(both->exit_code, 3u);

  // Output past the cap ends the child.
  auto big = run_captured(cmd, join_command_line({path_to_utf8(cmd), "/c", "echo 0123456789abcdef"}), 20s, 8);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), CaptureMiss::TooLarge);

  // Notepad never ends by itself: it is ended at the limit.
  std::filesystem::path notepad = windows_folder() / "system32" / "notepad.exe";
  auto start = std::chrono::steady_clock::now();
  auto hung = run_captured(notepad, quote_command_argument(path_to_utf8(notepad)), 1500ms);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), CaptureMiss::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);

  EXPECT_EQ(run_captured(windows_folder() / "no-such.exe", "no-such.exe", 1s).error(),
            CaptureMiss::NotStarted);
}

}  // namespace
}  // namespace talvoro::os
