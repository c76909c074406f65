#pragma once
// The stand-in shell and registry: App Paths values, file associations and programs are real files
// under a folder the test chooses, and shortcuts are real files in the Shell Link format. Starting
// a program adds its window to the stand-in desktop; every start is recorded.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/shell.h"
#include "os/windows.h"

namespace talvoro::os::sim {

// Writes a file of the stand-in's Windows through a temporary file and a rename, and not at all when
// it holds those bytes already: processes that share a scene's Windows folder never see a file
// half-written.
void write_stand_in_file(const std::filesystem::path& file, std::string_view bytes);

// The folder that holds the registry values, the associations and the Windows folder
// ("Windows" under it). None: no registry values, no associations.
void set_shell_root(std::optional<std::filesystem::path> root);
std::optional<std::filesystem::path> shell_root();

// Writes the default value of the key (names compare without regard to case, as Windows does).
void set_registry_default(RegistryRoot root, std::string_view key, std::string_view value);
// Writes a named 32-bit number value of the key, or removes it for none.
void set_registry_dword(RegistryRoot root, std::string_view key, std::string_view name,
                        std::optional<std::uint32_t> value);
// The program AssocQueryStringW names for a file type (".txt"), a scheme ("https") or "Folder".
void set_association(std::string_view query, std::string_view executable);

// A program the stand-in can start: written as the content of its program file.
struct SimProgram {
  // "{document}" stands for the file name of what it was asked to open (its first argument).
  std::string title = "{document}";
  std::string class_name = "SimApp";
  Rect rect{200, 150, 1000, 750};
  bool opens_window = true;
  bool takes_foreground = true;
  // A copy already running takes the request, as single-instance programs do: the topmost window
  // of its class is brought to the top and to the front.
  bool fronts_running_copy = false;
  std::string output;        // its standard output when it runs captured
  std::string error_output;  // and its standard error
  std::uint32_t exit_code = 0;
  bool hangs = false;           // a captured run never ends by itself
  bool task_scheduler = false;  // the stand-in schtasks.exe (os/sim/task_scheduler.h)
  // Its window's element tree, as a scene's "elements" key holds it.
  nlohmann::json elements = nlohmann::json::array();
};
void install_program(const std::filesystem::path& file, const SimProgram& program);

struct SimStart {
  // "CreateProcessW", "ShellExecuteW", "captured", "unelevated", "runas" (an elevated run),
  // "waited" (a run waited for with inherited streams)
  std::string how;
  std::string program;
  std::string command_line;
  std::uint32_t flags = 0;
  bool ended = false;  // a captured run ended by the caller
  std::string env;     // "NAME=value" added to the child's environment; empty for none
  bool operator==(const SimStart&) const = default;
};
std::vector<SimStart> starts();

// Failures to stage: ShellExecuteW answers this value; the next starts fail with this code.
void set_shell_execute_answer(std::optional<std::intptr_t> answer);
void set_create_process_error(std::optional<std::uint32_t> code);
// The user refuses the elevation prompt of run_elevated.
void set_elevation_refused(bool refused);
// spawn_unelevated fails with this text.
void set_unelevated_failure(std::optional<std::string> text);

// What uac_enabled() answers; on by default.
void set_uac_enabled(bool on);

// Everything back to nothing: no root, no starts, no staged failures.
void reset_shell();

}  // namespace talvoro::os::sim
