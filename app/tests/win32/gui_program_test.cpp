// talvoro.exe is a program of the Windows GUI subsystem: an AI client that starts its bridge hands
// it pipes, which the bridge reads and answers; a mode that prints, started from a console with
// no standard handles (as a command prompt starts a GUI program), prints into that console.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../../../engine/tests/test_paths.h"
#include "../support/test_server.h"
#include "base/utf.h"
#include "os/env.h"
#include "os/files.h"
#include "os/win32/unique_handle.h"
#include "program_run.h"

namespace talvoro::testing {
namespace {

using namespace std::chrono_literals;
using os::win32::UniqueHandle;

std::wstring talvoro_command(std::wstring_view arguments) {
  return L"\"" + build_path("app/talvoro.exe").wstring() + L"\" " + std::wstring(arguments);
}

// Reads from the pipe up to and with the first line feed; what came when the pipe broke first.
std::string read_line(HANDLE pipe) {
  std::string line;
  char c = 0;
  DWORD n = 0;
  while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

TEST(GuiProgram, TheBridgeAnswersOverThePipesItsClientGives) {
  TestServer server;
  TempFolder root;
  std::ofstream(root.path() / ".mcp_key", std::ios::binary) << kTestKey;
  os::ScopedEnvVar root_env("TALVORO_ROOT", os::path_to_utf8(root.path()));
  os::ScopedEnvVar port_env("TALVORO_PORT", std::to_string(server.port()));

  // As an AI client starts a stdio server: both ends of two pipes, no console window.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE raw[4] = {};
  ASSERT_TRUE(CreatePipe(&raw[0], &raw[1], &inherit, 0));
  ASSERT_TRUE(CreatePipe(&raw[2], &raw[3], &inherit, 0));
  UniqueHandle child_in(raw[0]), to_child(raw[1]), from_child(raw[2]), child_out(raw[3]);
  SetHandleInformation(to_child.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in.get();
  si.hStdOutput = child_out.get();
  si.hStdError = child_out.get();
  PROCESS_INFORMATION pi{};
  std::wstring command = talvoro_command(L"bridge");
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi))
      << GetLastError();
  UniqueHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  child_in.reset();
  child_out.reset();

  const std::string request = initialize_body("2025-06-18", "gui-program-test") + "\n";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(to_child.get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
  std::future<std::string> reply = std::async(std::launch::async, read_line, from_child.get());
  if (reply.wait_for(60s) != std::future_status::ready) {
    TerminateProcess(process.get(), 1);
    FAIL() << "the bridge gave no answer";
  }
  const std::string line = reply.get();
  EXPECT_NE(line.find("\"id\":1"), std::string::npos) << line;
  EXPECT_NE(line.find("\"protocolVersion\":\"2025-06-18\""), std::string::npos) << line;

  // The end of its input ends the bridge.
  to_child.reset();
  EXPECT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
}

// The console's whole screen buffer as text, row after row.
std::string console_text() {
  UniqueHandle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!out || !GetConsoleScreenBufferInfo(out.get(), &info)) return {};
  std::u16string text(static_cast<std::size_t>(info.dwSize.X) * info.dwSize.Y, u' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(out.get(), reinterpret_cast<wchar_t*>(text.data()),
                              static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
  text.resize(read);
  return utf16_to_utf8(text);
}

// Runs the command as a command prompt starts a GUI program: in a console of this test's own,
// with no standard handles. What the console shows afterwards, and the exit code.
struct ConsoleRun {
  bool started = false;
  DWORD code = 1;
  std::string shown;
};

ConsoleRun run_in_console(std::wstring command) {
  // The test's output keeps its own handles.
  const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  const bool had_console = GetConsoleWindow() != nullptr;
  FreeConsole();
  ConsoleRun run;
  EXPECT_TRUE(AllocConsole()) << GetLastError();
  UniqueHandle buffer(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  SetConsoleScreenBufferSize(buffer.get(), COORD{300, 200});
  // A console that shows bytes in the code page of a Western or a Russian Windows.
  SetConsoleOutputCP(437);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  run.started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  if (run.started) {
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &run.code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  run.shown = console_text();
  buffer.reset();
  FreeConsole();
  if (had_console) AttachConsole(ATTACH_PARENT_PROCESS);
  SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  SetStdHandle(STD_ERROR_HANDLE, saved[2]);
  return run;
}

TEST(GuiProgram, ClientsPrintIntoTheConsoleThatStartedThem) {
  const std::string piped = run_program(talvoro_command(L"clients")).out;
  ASSERT_NE(piped.find("\"key\":\"claude_desktop\""), std::string::npos) << piped;
  const ConsoleRun run = run_in_console(talvoro_command(L"clients"));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.code, 0u);
  // Every line of the table, each one as the pipe had it.
  for (std::size_t at = 0; at < piped.size();) {
    const std::size_t end = piped.find('\n', at);
    const std::string line = piped.substr(at, end - at);
    if (!line.empty()) {
      EXPECT_NE(run.shown.find(line), std::string::npos) << line << "\nnot in the console:\n" << run.shown;
    }
    at = end == std::string::npos ? piped.size() : end + 1;
  }
}

// Text outside the console's code page reaches the console as the characters they are; a pipe
// still takes UTF-8.
TEST(GuiProgram, CyrillicTextIsReadableInTheConsole) {
  const std::string path = "C:\\Мои программы\\Talvoro — ИИ\\talvoro.exe";
  const std::u16string wide = utf8_to_utf16(path);
  const std::wstring command =
      talvoro_command(L"task-xml \"" + std::wstring(wide.begin(), wide.end()) + L"\"");
  const std::string piped = run_program(command).out;
  ASSERT_NE(piped.find("<Command>" + path + "</Command>"), std::string::npos) << piped;
  const ConsoleRun run = run_in_console(command);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.code, 0u);
  EXPECT_NE(run.shown.find("<Command>" + path + "</Command>"), std::string::npos) << run.shown;
}

// A top-level window of the process that the user can see.
bool shows_window(DWORD pid) {
  struct Search {
    DWORD pid;
    bool found = false;
  } search{pid};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t title[64] = {};
        GetWindowTextW(w, title, 64);
        if (owner == s->pid && IsWindowVisible(w) && std::wstring_view(title) == L"Talvoro") s->found = true;
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A double click in Explorer: no arguments, no console to attach to, no standard handles. The
// user wants the window, as with `app`.
TEST(GuiProgram, AStartWithNothingToPrintToShowsTheWindow) {
  TempFolder root;
  os::ScopedEnvVar root_env("TALVORO_ROOT", os::path_to_utf8(root.path()));
  os::ScopedEnvVar data_env("APPDATA", os::path_to_utf8(root.path()));
  os::ScopedEnvVar port_env("TALVORO_PORT", "0");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + build_path("app/talvoro.exe").wstring() + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                             nullptr, &si, &pi))
      << GetLastError();
  UniqueHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  bool shown = false;
  for (int i = 0; i < 600 && !shown && WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT; ++i)
    shown = shows_window(pi.dwProcessId);
  TerminateProcess(process.get(), 1);
  WaitForSingleObject(process.get(), 10000);
  EXPECT_TRUE(shown) << "no window within 60 s";
  std::ifstream log(root.path() / "Talvoro" / "talvoro.log", std::ios::binary);
  std::string first_line;
  std::getline(log, first_line);
  EXPECT_NE(first_line.find(" talvoro.exe 0.1.0 (administrator: "), std::string::npos) << first_line;
}

}  // namespace
}  // namespace talvoro::testing
