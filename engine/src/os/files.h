#pragma once
// Files, folders and the standard error stream: the few file-system calls whose Windows form
// matters (attributes, replace-by-rename, shared append, the std handle). Plain reads and folder
// creation go through std::filesystem.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro::os {

// Paths hold native text (UTF-16 on Windows); these convert from and to UTF-8 without the
// narrow code page.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The full path of the running program file (GetModuleFileNameW); none when the system cannot tell.
std::optional<std::filesystem::path> exe_path();

enum class KnownFolder : std::uint8_t {
  RoamingAppData,  // FOLDERID_RoamingAppData
  Windows,         // FOLDERID_Windows
};

// A known folder of the user (SHGetKnownFolderPath); none when the system has none.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// True when the file system returns attributes for the path (GetFileAttributesW); any error is false.
bool path_exists(const std::filesystem::path& path);

// Creates or truncates the file, writes all bytes and flushes them to the disk before closing, so
// that a rename afterwards never brings in a half-written file.
Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing it (MoveFileExW with MOVEFILE_REPLACE_EXISTING).
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the text to the process's standard error while holding the process-wide standard-error
// lock, so that lines of different threads never mix. Dropped when there is no standard error.
void write_stderr(std::string_view text);

// Opens the file for appending (created when missing, shared for reading, writing and deletion) and
// makes it the process's standard error for the rest of the process. False when it cannot be opened;
// then nothing changes.
bool redirect_stderr_to_file(const std::filesystem::path& path);

}  // namespace talvoro::os
