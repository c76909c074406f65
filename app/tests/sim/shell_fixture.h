#pragma once
// A stand-in Windows for the shell integration: the user's folders and the install root in a fresh
// temporary folder, the program file inside the install root, and the stand-in Task Scheduler's
// schtasks.exe in the Windows folder.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "../client_home.h"
#include "base/utf.h"
#include "clients/catalogue.h"
#include "os/files.h"
#include "os/shell.h"
#include "os/sim/shell.h"
#include "os/sim/system.h"
#include "os/sim/task_scheduler.h"
#include "shell/admin_task.h"
#include "shell/schtasks.h"

namespace talvoro::shell::testing {

namespace fs = std::filesystem;

class StandInShell {
 public:
  StandInShell() {
    os::sim::reset_shell();
    os::sim::set_shell_root(home_.base());
    os::sim::install_task_scheduler(schtasks_path());
    set_program(install_root() / "talvoro.exe");
  }
  ~StandInShell() {
    os::sim::set_task_scheduler_hook(nullptr);
    os::sim::reset_exe_path();
    os::sim::reset_shell();
  }
  StandInShell(const StandInShell&) = delete;
  StandInShell& operator=(const StandInShell&) = delete;

  static std::string text(const fs::path& p) { return os::path_to_utf8(p); }

  const fs::path& base() const { return home_.base(); }
  fs::path install_root() const { return home_.root(); }
  fs::path home() const { return home_.home(); }
  fs::path roaming() const { return home_.roaming(); }
  fs::path programs() const { return roaming() / "Microsoft" / "Windows" / "Start Menu" / "Programs"; }
  fs::path desktop_link() const { return home() / "Desktop" / "Talvoro.lnk"; }
  fs::path start_menu_link() const { return programs() / "Talvoro.lnk"; }
  fs::path startup_link() const { return programs() / "Startup" / "Talvoro.lnk"; }
  fs::path program() const { return program_; }

  // The running program file, as exe_path_text reports it.
  void set_program(const fs::path& file) {
    program_ = file;
    os::sim::set_exe_path(file);
  }

  // Registers a task as an elevated schtasks would, from the definition of admin_task_xml.
  void register_task(std::string_view command, bool logon) {
    const fs::path file = base() / "registered.xml";
    std::string bytes = "\xFF\xFE";
    for (char16_t u : utf8_to_utf16(admin_task_xml(command, text(install_root()), logon))) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    clients::testing::write_file(file, bytes);
    auto run = os::sim::run_task_scheduler(
        {"/Create", "/TN", std::string(kAdminTaskName), "/XML", text(file), "/F"}, true);
    ASSERT_EQ(run.exit_code, 0u) << run.err;
    fs::remove(file);
  }
  // What the registered task starts, as the stand-in's "/Query /XML" prints it; empty without one.
  std::string registered_definition() const {
    return clients::testing::read_file(os::sim::tasks_folder() / std::string(kAdminTaskName));
  }
  bool task_registered() const { return fs::exists(os::sim::tasks_folder() / std::string(kAdminTaskName)); }

  // schtasks.exe replaced by a program that answers every run with this.
  void schtasks_answers(std::uint32_t code, std::string output) {
    os::sim::install_program(schtasks_path(),
                             {.opens_window = false, .output = std::move(output), .exit_code = code});
  }

  // How often each kind of start happened ("runas", "waited", "captured").
  static std::size_t starts(std::string_view how) {
    std::size_t n = 0;
    for (const os::sim::SimStart& s : os::sim::starts()) n += s.how == how;
    return n;
  }

  // The task files left in the user's temporary folder.
  static std::vector<fs::path> task_files() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(os::temp_folder(), ec))
      if (entry.path().filename().string().rfind("talvoro-task-", 0) == 0) found.push_back(entry.path());
    return found;
  }

 private:
  clients::testing::ClientHome home_;
  fs::path program_;
};

}  // namespace talvoro::shell::testing
