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

TEST(GuiProgram, ClientsPrintIntoTheConsoleThatStartedThem) {
  const std::string piped = run_program(talvoro_command(L"clients")).out;
  ASSERT_NE(piped.find("\"key\":\"claude_desktop\""), std::string::npos) << piped;

  // A console of this test's own, as the command prompt the user types into; the test's output
  // keeps its own handles.
  const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  const bool had_console = GetConsoleWindow() != nullptr;
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  UniqueHandle buffer(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  SetConsoleScreenBufferSize(buffer.get(), COORD{300, 200});
  // A GUI program started from a console gets no standard handles from it.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  std::wstring command = talvoro_command(L"clients");
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  DWORD code = 1;
  if (started) {
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  const std::string shown = console_text();
  buffer.reset();
  FreeConsole();
  if (had_console) AttachConsole(ATTACH_PARENT_PROCESS);
  SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  SetStdHandle(STD_ERROR_HANDLE, saved[2]);

  ASSERT_TRUE(started);
  EXPECT_EQ(code, 0u);
  // Every line of the table, each one as the pipe had it.
  for (std::size_t at = 0; at < piped.size();) {
    const std::size_t end = piped.find('\n', at);
    const std::string line = piped.substr(at, end - at);
    if (!line.empty()) {
      EXPECT_NE(shown.find(line), std::string::npos) << line << "\nnot in the console:\n" << shown;
    }
    at = end == std::string::npos ? piped.size() : end + 1;
  }
}

}  // namespace
}  // namespace talvoro::testing
