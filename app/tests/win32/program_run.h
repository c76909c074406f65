#pragma once
// A real child process of the test: its command line run to the end, what it wrote to standard
// output, and its exit code.

#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace talvoro::testing {

struct ProgramRun {
  bool started = false;
  std::uint32_t exit_code = 0;
  std::string out;
};

inline ProgramRun run_program(std::wstring command) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  ProgramRun run;
  run.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi) != FALSE;
  CloseHandle(write_end);
  if (run.started) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) run.out.append(buffer, n);
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    run.exit_code = code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(read_end);
  EXPECT_TRUE(run.started) << GetLastError();
  return run;
}

}  // namespace talvoro::testing
