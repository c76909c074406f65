/*
 * Builds a small Windows tree on disk and points the process environment and the simulated shell
 * at it, so that a launcher lookup finds only what a test has put there. The constructor installs
 * the basic programs and associations; a test then adds shortcuts, files or PowerShell output
 * through the helper methods. Paths go to the shell and the environment as UTF-8 text. The shell,
 * the blocklist and the environment belong to the whole process, so two of these must not be alive
 * at once.
 */
#pragma once
// A stand-in Windows installation in a temporary folder for the launcher: the Windows folder with
// Explorer, Notepad and PowerShell, Start-menu folders, a PATH, file associations and App Paths,
// all as real files the stand-in shell reads.

#include <filesystem>
#include <optional>
#include <string>

#include "../../../engine/tests/temp_folder.h"
#include "blocklist/blocklist.h"
#include "os/env.h"
#include "os/files.h"
#include "os/sim/shell.h"
#include "os/sim/shell_link.h"

namespace talvoro::launch::testing {

namespace fs = std::filesystem;
using os::sim::SimProgram;

class StandInWindows {
 public:
  StandInWindows()
      : path_("PATH", text(system32()) + ";" + text(root() / "bin")),
        pathext_("PATHEXT", std::nullopt),
        program_data_("ProgramData", text(root() / "ProgramData")),
        appdata_("APPDATA", text(root() / "Users" / "u" / "AppData" / "Roaming")),
        profile_("USERPROFILE", text(root() / "Users" / "u")) {
    // Whatever an earlier test installed in the shared shell has to go before this root and its
    // programs are set.
    os::sim::reset_shell();
    os::sim::set_shell_root(root());
    fs::create_directories(root() / "bin");
    fs::create_directories(start_menu(false));
    fs::create_directories(start_menu(true));
    fs::create_directories(root() / "Users" / "u" / "Desktop");
    os::sim::install_program(windows() / "explorer.exe",
                             {.title = "{document}", .class_name = "CabinetWClass"});
    os::sim::install_program(system32() / "notepad.exe",
                             {.title = "{document} - Notepad", .class_name = "Notepad"});
    os::sim::install_program(powershell(), {.opens_window = false});
    os::sim::install_program(root() / "Programs" / "browser.exe",
                             {.title = "New Tab - Browser", .class_name = "Chrome_WidgetWin_1"});
    os::sim::set_association(".txt", text(system32() / "notepad.exe"));
    os::sim::set_association("Folder", text(windows() / "explorer.exe"));
    os::sim::set_association("https", text(root() / "Programs" / "browser.exe"));
    os::sim::set_association(".html", text(root() / "Programs" / "browser.exe"));
    blocklist::rebuild_blocklist({"cheatgame.exe"});
  }
  ~StandInWindows() {
    // The constructor's entry would otherwise still block cheatgame.exe in later tests of the same
    // process.
    blocklist::rebuild_blocklist({});
    os::sim::reset_shell();
  }
  // A copy's destructor would reset the shell and the blocklist while the first object is still in
  // use.
  StandInWindows(const StandInWindows&) = delete;
  StandInWindows& operator=(const StandInWindows&) = delete;

  static std::string text(const fs::path& p) { return os::path_to_utf8(p); }

  const fs::path& root() const { return folder_.path(); }
  fs::path windows() const { return root() / "Windows"; }
  fs::path system32() const { return windows() / "System32"; }
  fs::path powershell() const { return system32() / "WindowsPowerShell" / "v1.0" / "powershell.exe"; }
  // True gives the user's own menu under the folder APPDATA names, false the shared one under
  // ProgramData.
  fs::path start_menu(bool user) const {
    fs::path base = user ? root() / "Users" / "u" / "AppData" / "Roaming" : root() / "ProgramData";
    return base / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  }

  // A program under root/Programs/<name>, started by a Start-menu shortcut called `shortcut`.
  fs::path program_with_shortcut(const std::string& shortcut, const std::string& exe, SimProgram program,
                                 bool user = false) {
    fs::path file = root() / "Programs" / exe;
    os::sim::install_program(file, program);
    // The extension is joined as text, so a dot in the name survives: "Tool 2.0" becomes "Tool
    // 2.0.lnk".
    os::sim::write_shortcut(start_menu(user) / (shortcut + ".lnk"), text(file));
    return file;
  }
  void file(const fs::path& p, const std::string& content = "text") {
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of this statement, so the content is written before the
    // method returns.
    std::ofstream(p) << content;
  }
  // What PowerShell's Get-StartApps prints.
  void store_apps(const std::string& output, bool hangs = false) {
    // Installs at the constructor's PowerShell path again, this time with output, and still
    // without a window.
    os::sim::install_program(powershell(), {.opens_window = false, .output = output, .hangs = hangs});
  }

 private:
  // Must stay the first member: the initialisers of the variables below call root(), which reads
  // it.
  talvoro::testing::TempFolder folder_;
  os::ScopedEnvVar path_;
  os::ScopedEnvVar pathext_;
  os::ScopedEnvVar program_data_;
  os::ScopedEnvVar appdata_;
  os::ScopedEnvVar profile_;
};

}  // namespace talvoro::launch::testing
