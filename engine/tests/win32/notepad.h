#pragma once
// Wine's own programs (Notepad, WordPad), started by a test and ended on every way out of it.

#include <windows.h>

#include <chrono>
#include <string>

#include "os/clock.h"
#include "os/windows.h"
#include "wm/window_info.h"

namespace talvoro::testing {

class WineProgram {
 public:
  explicit WineProgram(std::wstring cmd) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ =
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != FALSE;
    if (started_) WaitForInputIdle(pi_.hProcess, 10000);
  }
  ~WineProgram() {
    if (!started_) return;
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;

  bool started() const { return started_; }
  os::ProcessId pid() const { return pi_.dwProcessId; }

  // Its main window, once it is shown; none after 20 s.
  os::WindowHandle window() const {
    using namespace std::chrono_literals;
    auto deadline = os::clock().now() + 20s;
    while (os::clock().now() < deadline) {
      for (os::WindowHandle w : os::enum_windows()) {
        if (os::window_thread_process_id(w).process_id == pid() && os::is_window_visible(w) &&
            !wm::window_title(w).empty()) {
          return w;
        }
      }
      os::clock().sleep_for(100ms);
    }
    return os::WindowHandle{};
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

class Notepad : public WineProgram {
 public:
  Notepad() : WineProgram(L"notepad.exe") {}
};

}  // namespace talvoro::testing
