// The shell area against the real system: a shortcut file written by the shell's own link object
// and read back, a captured run, a run that outlives its limit and is ended, and a file held by
// this process that other openers may read but neither write nor delete.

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

TEST(Win32Shell, ALinkSavedWithItsPropertiesReadsBackWhole) {
  std::filesystem::path file = temp_file(L"-whole.lnk");
  std::filesystem::path icon = temp_file(L"-icon.ico");
  ShellLinkSpec spec{path_to_utf8(windows_folder() / "system32" / "notepad.exe"), "app --hidden",
                     path_to_utf8(windows_folder()), "talvoro - screen vision and control for AI agents",
                     icon};
  ASSERT_TRUE(save_shell_link(file, spec));
  std::optional<ShellLinkReading> read = load_shell_link(file);
  ASSERT_TRUE(read);
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(read->target), path_from_utf8(spec.target)))
      << read->target;
  EXPECT_EQ(read->arguments, "app --hidden");
  EXPECT_EQ(read->working_folder, spec.working_folder);
  EXPECT_EQ(read->description, spec.description);
  EXPECT_EQ(read->icon_file, path_to_utf8(icon));
  EXPECT_EQ(read->icon_index, 0);
  std::filesystem::remove(file);

  auto refused = save_shell_link(temp_file(L"-no-folder") / "x" / "link.lnk", spec);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(load_shell_link(temp_file(L"-missing.lnk")), std::nullopt);
}

TEST(Win32Shell, AnExclusiveFileIsReadableButNeitherWritableNorDeletable) {
  std::filesystem::path path = temp_folder() / (std::to_wstring(GetCurrentProcessId()) + L"-held.xml");
  std::filesystem::remove(path);
  {
    auto file = create_exclusive_file(path);
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_FALSE(create_exclusive_file(path));
    ASSERT_TRUE(file->write("definition"));
    ASSERT_TRUE(file->seal());
    HANDLE writer =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    std::filesystem::path moved = path;
    moved += L".moved";
    EXPECT_FALSE(MoveFileW(path.c_str(), moved.c_str()));
    // A reader that shares nothing but reading, as a program reading the definition does.
    HANDLE reader =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[32] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "definition");
    CloseHandle(reader);
  }
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
}  // namespace talvoro::os
