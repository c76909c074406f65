#pragma once
// Files, folders and the standard error stream: the few file-system calls whose Windows form
// matters (attributes, replace-by-rename, shared append, the std handle). Plain reads and folder
// creation go through std::filesystem.

#include <cstdint>
#include <filesystem>
#include <memory>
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

// As write_file_flushed, for a secret: a file it creates can be read and written by its owner
// only (mode 0600 on Linux; on Windows the folder's permissions, which are the user's, hold).
Result<void> write_private_file_flushed(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to` only while no `to` exists; when one does, fails and leaves both.
Result<void> move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A file call the system refused: its error code (the Windows code; errno on the stand-in) and
// the system's own wording of it.
struct FileError {
  std::int64_t code = 0;
  std::string message;
  bool not_found = false;  // the file, or a folder on its way, does not exist
  bool too_large = false;  // longer than the reader's bound

  // The wording followed by " (os error N)".
  std::string text() const;
};

template <typename T>
using FileResult = tl::expected<T, FileError>;

// The whole file's bytes. Anything but a regular file (a folder, a pipe, a device) is refused at
// once, without waiting for a writer.
FileResult<std::string> read_file_bytes(const std::filesystem::path& path);
inline constexpr const char* kNotARegularFileText = "not a regular file";

// As read_file_bytes, for a file that can hold no more than `max_bytes` of what it is for: a longer
// one is refused (`too_large`) from its size, before its bytes are read, and so is one that grows
// past the bound while it is read.
FileResult<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);
// The refusal's wording, for a bound of `max_bytes`.
FileError file_too_large(std::size_t max_bytes);

// Creates or truncates the file and writes all bytes; with `flush` they reach the disk before the
// file is closed.
FileResult<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, bool flush);

// Renames `from` over `to`, replacing it.
FileResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder and every missing folder above it; an existing folder is success.
FileResult<void> create_folders(const std::filesystem::path& path);

// True when the file (links followed) may not be written by anyone: no write permission on the
// development host, the read-only attribute on Windows. Any failure is false.
bool is_read_only(const std::filesystem::path& path);

// Gives `to` the permission bits of `from`, so that a file replaced through a temporary file keeps
// its mode. On Windows a new file takes its folder's permissions and nothing is done.
FileResult<void> copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to);

// Lets only the owner read and write the file, as for a secret (mode 0600 on the development host).
// On Windows the folder's permissions, which are the user's, hold, and nothing is done.
FileResult<void> restrict_to_owner(const std::filesystem::path& path);

// An exclusive lock on a lock file, held until the value goes away (flock on the development host,
// LockFileEx on Windows). Another process, or another value of this one, that locks the same file
// waits for it.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  friend FileResult<FileLock> lock_file(const std::filesystem::path& path);
  void release();
  std::intptr_t handle_ = -1;  // the platform's own: a file descriptor or a HANDLE
};

// Opens the lock file (created when missing) and waits until this process holds its lock.
FileResult<FileLock> lock_file(const std::filesystem::path& path);

enum class PathKind : std::uint8_t { File, Folder, Other };

// The path with its short (8.3) parts replaced by their long names (GetLongPathNameW); the path as
// given when the system cannot tell, as for a path that does not exist.
std::filesystem::path long_path(const std::filesystem::path& path);

// What the path names once links are followed; none when the system returns nothing for it.
std::optional<PathKind> path_kind(const std::filesystem::path& path);

// The user's temporary folder as the system reports it (GetTempPathW).
std::filesystem::path temp_folder();

struct ExclusiveFileState;

// A file this process created for itself: CreateFileW(GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW).
// Once written and sealed, it is held open for reading only and shared for reading only, so that
// until the owner goes nobody can write, rename or delete it, and any program may read it.
// Neither sealing nor the owner's end deletes it.
class ExclusiveFile {
 public:
  explicit ExclusiveFile(std::unique_ptr<ExclusiveFileState> state);
  ExclusiveFile(ExclusiveFile&&) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&&) noexcept;
  ~ExclusiveFile();

  const std::filesystem::path& path() const;
  // Writes all bytes at the current end and flushes them to the disk.
  FileResult<void> write(std::string_view bytes);
  // Ends the writing: the write handle is closed, the file opened again for reading and shared for
  // reading only, and its content compared with what was written, so that a change made between
  // the two opens is found. A reader that does not share writing (most do not) can then open it.
  FileResult<void> seal();

 private:
  std::unique_ptr<ExclusiveFileState> state_;
};

// Fails when the name exists.
FileResult<ExclusiveFile> create_exclusive_file(const std::filesystem::path& path);

// Writes the text to the process's standard output as bytes and flushes it: the one road of what
// the command-line modes print, which reaches a console attached after start-up.
void write_stdout(std::string_view text);

// Writes the text to the process's standard error while holding the process-wide standard-error
// lock, so that lines of different threads never mix. Dropped when there is no standard error.
void write_stderr(std::string_view text);

// Opens the file for appending (created when missing, shared for reading, writing and deletion) and
// makes it the process's standard error for the rest of the process. False when it cannot be opened
// or is no regular file (a pipe or a device in its place); then nothing changes.
bool redirect_stderr_to_file(const std::filesystem::path& path);

}  // namespace talvoro::os
