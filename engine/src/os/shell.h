#pragma once
// The shell and the registry as the program launcher and the shell integration need them: App
// Paths values, file associations, shortcuts, the desktop folder, ShellExecuteW, CreateProcessW
// with an application name, a run whose output is captured within a time limit, a run with
// administrator rights, and the start with the desktop shell's rights.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "os/files.h"
#include "os/windows.h"

namespace talvoro::os {

enum class RegistryRoot : std::uint8_t { CurrentUser, LocalMachine };

// The default (unnamed) value of the key as text: RegGetValueW with RRF_RT_REG_SZ and
// RRF_NOEXPAND into 4096 bytes, the terminating NUL dropped. None when the read fails.
std::optional<std::u16string> registry_default_text(RegistryRoot root, std::u16string_view key);

// A 32-bit number value of the key: RegGetValueW with RRF_RT_REG_DWORD. None when the key or
// the value is missing or has another type.
std::optional<std::uint32_t> registry_dword(RegistryRoot root, std::u16string_view key,
                                            std::u16string_view name);

// AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE) for a file type such as ".txt", up to its
// first NUL; none when the type has no program.
std::optional<std::u16string> associated_executable(std::u16string_view query);

// The program that takes the scheme's links ("steam", "https"): AssocQueryStringW with
// ASSOCF_IS_PROTOCOL (the user's choice of handler), then with ASSOCF_NONE; none when neither
// names a program.
std::optional<std::u16string> scheme_executable(std::u16string_view scheme);

// The target path of a shortcut file (IShellLinkW::GetPath after IPersistFile::Load with
// STGM_READ), up to its first NUL; none when any step fails.
std::optional<std::u16string> shortcut_target_path(const std::filesystem::path& shortcut);

// The properties of a shortcut the program makes, as UTF-8 text.
struct ShellLinkSpec {
  std::string target;
  std::string arguments;
  std::string working_folder;
  std::string description;
  std::optional<std::filesystem::path> icon_file;  // with index 0
};

// Saves the shortcut file: COM on the calling thread (single-threaded apartment, never
// uninitialised), CoCreateInstance(CLSID_ShellLink, IID_IShellLinkW), SetPath, SetArguments,
// SetWorkingDirectory and SetDescription in this order, SetIconLocation(icon, 0) when there is an
// icon (its failure ignored), then IPersistFile::Save(file, TRUE). The failure is the system's
// message for the HRESULT of the first call that failed.
tl::expected<void, std::string> save_shell_link(const std::filesystem::path& file, const ShellLinkSpec& link);

// What a shortcut file gives back, as UTF-8 text.
struct ShellLinkReading {
  std::string target;     // GetPath into 520 characters, no find data, no flags
  std::string arguments;  // GetArguments into 520 characters
  std::string working_folder;
  std::string description;
  std::string icon_file;
  int icon_index = 0;
};

// IPersistFile::Load(file, STGM_READ) on a new shell link object, then its getters, each text up
// to its first NUL; none when the object, the load, GetPath or GetArguments fails.
std::optional<ShellLinkReading> load_shell_link(const std::filesystem::path& file);

// The user's desktop folder: SHGetFolderPathW(CSIDL_DESKTOPDIRECTORY, no token, SHGFP_TYPE_CURRENT)
// into 260 characters, up to the first NUL. Its result is not looked at: a failure gives the
// empty path.
std::filesystem::path desktop_folder();

// ShellExecuteW(no window, "open", target, no parameters, no folder, SW_SHOWNORMAL, or
// SW_SHOWNOACTIVATE without `activate`): its return value, greater than 32 on success.
std::intptr_t shell_execute_open(std::u16string_view target, bool activate = true);

// The Windows folder (GetSystemWindowsDirectoryW, what %SystemRoot% names).
std::filesystem::path windows_folder();

// CreateProcessW with `program` as the application name (never looked up by the system) and the
// whole command line, standard streams inherited; the handles are closed at once and the process
// is not waited for. The failure carries the system's code and wording.
FileResult<void> create_process(const std::filesystem::path& program, const std::string& command_line,
                                std::uint32_t flags);

enum class CaptureMiss : std::uint8_t { NotStarted, TimedOut, TooLarge };

// What a captured run gave: its exit code and both of its streams.
struct CapturedRun {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// Runs `program` (application name) with the command line and CREATE_NO_WINDOW, standard input
// empty, standard output and standard error captured on pipes of their own and drained together
// (a child blocked on a full pipe would never end). A child still running after `limit` is ended
// (TimedOut); one whose standard output passes `max_output` bytes is ended at once (TooLarge). In
// both cases its output is dropped. When the program cannot be started, `start_failure` (when
// given) receives the system's wording of why.
tl::expected<CapturedRun, CaptureMiss> run_captured(const std::filesystem::path& program,
                                                    const std::string& command_line,
                                                    std::chrono::milliseconds limit,
                                                    std::optional<std::size_t> max_output = std::nullopt,
                                                    std::string* start_failure = nullptr);

// GetExitCodeProcess's answer for a process that has not ended.
inline constexpr std::uint32_t kStillActive = 259;

// ShellExecuteExW(SEE_MASK_NOCLOSEPROCESS, no owner window, "runas", program, parameters, no
// folder, SW_HIDE), then a wait of at most `limit` and the exit code (kStillActive when the wait
// ran out). None when the start fails: a refused or cancelled elevation prompt ends there.
std::optional<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::string& parameters,
                                          std::chrono::milliseconds limit);

// CreateProcessW(program, command line, CREATE_NO_WINDOW, standard streams inherited), waited for
// without a time limit: its exit code; none when it cannot be started.
std::optional<std::uint32_t> run_and_wait(const std::filesystem::path& program,
                                          const std::string& command_line);

// Starts the command line with the desktop shell's rights (the shell window's process token,
// duplicated, then CreateProcessWithTokenW with CREATE_NO_WINDOW and CREATE_UNICODE_ENVIRONMENT)
// and gives the new process's id. The failure is a complete "OSError: …" text.
tl::expected<ProcessId, std::string> spawn_unelevated(const std::string& command_line);

// Whether User Account Control is on (EnableLUA under the machine's Policies\System key; on when
// the value is missing). With it off, an administrator's programs, the shell included, all run
// with the full token.
bool uac_enabled();

// The id of this process.
ProcessId current_process_id();

}  // namespace talvoro::os
