/*
 * Wraps the Win32 file calls: paths, whole-file reads and writes, moves, exclusive files, file
 * locks and the standard streams. Most functions open a handle, work through it and turn the
 * thread's last error into the returned failure, so that error must be read before another call
 * replaces it. An exclusive file is created, written and then sealed, in that order; a lock lasts
 * as long as its FileLock. Writes to standard error and its redirection share one mutex.
 */
#include "os/files.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "base/utf.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

using win32::UniqueHandle;

// Allocated once and not deleted, so code that runs during static destruction can still lock it.
std::mutex& stderr_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

// Takes the code as an argument so that a caller can save it before making another call, as
// create_folders does. The last field sets a missing file or folder apart from other failures.
FileError file_error(DWORD code) {
  return {static_cast<std::int64_t>(code), win_error_message(code),
          code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND};
}

FileError last_file_error() {
  return file_error(GetLastError());
}

bool write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB; a plain cast
    // of exactly 4 GiB would give 0.
    DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A console shows the bytes WriteFile gives it in its own code page (437, 866), never as UTF-8:
// text for one goes as UTF-16. Pipes and files take the UTF-8 bytes.
bool write_text(HANDLE h, std::string_view text) {
  DWORD mode = 0;
  // GetConsoleMode fails for a handle that isn't a console, which makes it the test between the
  // two ways of writing.
  if (!GetConsoleMode(h, &mode)) return write_all(h, text);
  const std::u16string wide = utf8_to_utf16(text);
  std::u16string_view left = wide;
  while (!left.empty()) {
    // If the unit at index 16383 is a high surrogate, this piece shrinks to 16383 units and the
    // pair opens the next one.
    std::size_t chunk = left.size() > 16384 ? 16384 : left.size();
    // A surrogate pair stays in one piece.
    if (chunk < left.size() && left[chunk - 1] >= 0xD800 && left[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (!WriteConsoleW(h, left.data(), static_cast<DWORD>(chunk), &written, nullptr) || written == 0)
      return false;
    left.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  std::u16string w = utf8_to_utf16(text);
  return std::filesystem::path(std::wstring(w.begin(), w.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::wstring& w = path.native();
  // Views the path in place without a copy, which relies on wchar_t being 16 bits wide on Windows.
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::optional<std::filesystem::path> exe_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // A truncated path fills the whole buffer; long paths reach 32,767 characters.
    if (buffer.size() >= 65536) return std::nullopt;
    // The call doesn't tell the size it needs, so the buffer doubles from 260 characters, up to
    // 66,560 at the last try.
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = &FOLDERID_RoamingAppData;
  switch (folder) {
    case KnownFolder::RoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::Windows:
      id = &FOLDERID_Windows;
      break;
  }
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && raw) result = std::filesystem::path(raw);
  // The string has to be freed whether or not the call succeeded; a null pointer is accepted. The
  // path above already holds its own copy.
  CoTaskMemFree(raw);
  return result;
}

// Asks about the entry itself, so a link whose target is gone still exists here, while path_kind
// would find nothing.
bool path_exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// CREATE_ALWAYS empties an existing file before the first byte is written, so after a failure the
// old content is gone. The share mode of 0 keeps others from opening the file meanwhile.
Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_win_error());
  if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) return fail(last_win_error());
  return {};
}

Result<void> write_private_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  // The file takes the permissions of its folder, the user's own under the install root.
  return write_file_flushed(path, bytes);
}

Result<void> move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, and without
  // MOVEFILE_COPY_ALLOWED so does a target on another volume.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return fail(last_win_error());
  return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(last_win_error());
  return {};
}

FileResult<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return tl::unexpected(last_file_error());
  // A device or pipe can be opened by name like a file, but has no fixed size and may not end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return tl::unexpected(FileError{ERROR_INVALID_FUNCTION, kNotARegularFileText});
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
    return tl::unexpected(file_too_large(max_bytes));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return tl::unexpected(last_file_error());
    if (n == 0) break;
    // The file may grow after the size check above, so the limit is held here too. With max_bytes
    // 100, a file of exactly 100 bytes passes and one of 101 fails.
    if (bytes.size() + n > max_bytes) return tl::unexpected(file_too_large(max_bytes));
    bytes.append(buffer, n);
  }
  return bytes;
}

FileResult<std::string> read_file_bytes(const std::filesystem::path& path) {
  return read_file_bytes(path, std::numeric_limits<std::size_t>::max());
}

FileResult<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return tl::unexpected(last_file_error());
  // The error is read while the return value is built, before the destructor of file closes the
  // handle and could change it.
  if (!write_all(file.get(), bytes)) return tl::unexpected(last_file_error());
  if (flush && !FlushFileBuffers(file.get())) return tl::unexpected(last_file_error());
  return {};
}

FileResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return tl::unexpected(last_file_error());
  return {};
}

// Creates the missing folders from the root down: for C:\a\b it tries C:\a, then C:\a\b. Folders
// made before a failure stay.
FileResult<void> create_folders(const std::filesystem::path& path) {
  std::filesystem::path so_far = path.root_path();
  for (const auto& part : path.relative_path()) {
    so_far /= part;
    if (CreateDirectoryW(so_far.c_str(), nullptr)) continue;
    // Saved now because GetFileAttributesW may overwrite it.
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(so_far.c_str());
    // Looks for a folder instead of ERROR_ALREADY_EXISTS: Windows may refuse with another code,
    // such as access denied, although the folder is there, and a file of that name must still
    // fail.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    return tl::unexpected(file_error(code));
  }
  return {};
}

std::filesystem::path long_path(const std::filesystem::path& path) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetLongPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    // A failure, such as a path that doesn't exist, gives the path back unchanged.
    if (n == 0) return path;
    if (n < out.size()) {
      out.resize(n);
      return std::filesystem::path(out);
    }
    out.assign(n, L'\0');  // the size it needs, its terminating NUL included
  }
}

std::optional<PathKind> path_kind(const std::filesystem::path& path) {
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links to what they name.
  UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Also the answer for a link whose target is gone. FILE_FLAG_BACKUP_SEMANTICS above is what lets
  // CreateFileW open a folder.
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  if (GetFileType(file.get()) == FILE_TYPE_DISK) return PathKind::File;
  return PathKind::Other;
}

std::filesystem::path temp_folder() {
  std::wstring buffer(MAX_PATH + 2, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n > buffer.size()) {
    buffer.assign(n + 1, L'\0');
    n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  // The environment may change between the two calls, so the second answer is checked as well; an
  // empty path means failure.
  if (n == 0 || n > buffer.size()) return std::filesystem::path();
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

// Keeps a copy of the bytes written so far, which seal compares with the file's content; it grows
// in memory with the file.
struct ExclusiveFileState {
  UniqueHandle file;
  std::filesystem::path path;
  std::string written;
};

ExclusiveFile::ExclusiveFile(std::unique_ptr<ExclusiveFileState> state) : state_(std::move(state)) {}
// The special members are defaulted below the struct because a unique_ptr can't delete an
// incomplete type.
ExclusiveFile::ExclusiveFile(ExclusiveFile&&) noexcept = default;
ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&&) noexcept = default;
ExclusiveFile::~ExclusiveFile() = default;

// Reads state_ without a check, as write and seal do, so a moved-from object must not be used.
const std::filesystem::path& ExclusiveFile::path() const {
  return state_->path;
}

FileResult<void> ExclusiveFile::write(std::string_view bytes) {
  if (!write_all(state_->file.get(), bytes) || !FlushFileBuffers(state_->file.get()))
    return tl::unexpected(last_file_error());
  // Recorded only after the flush, so bytes left by a failed write aren't counted and seal would
  // refuse the file.
  state_->written.append(bytes);
  return {};
}

FileResult<void> ExclusiveFile::seal() {
  // No handle can give up its write access, and while one has it every other opener must share
  // writing; so it goes, and a reading handle that shares no writing takes its place.
  state_->file.reset();
  // Between the reset and this open another program can change the file, which is why its content
  // is compared below. If the open fails, the object is left without a handle.
  UniqueHandle reader(CreateFileW(state_->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!reader) return tl::unexpected(last_file_error());
  std::string content;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(reader.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
  // A read error also ends the loop above; the content is then short and fails this comparison.
  if (content != state_->written)
    return tl::unexpected(FileError{ERROR_SHARING_VIOLATION, "the file was changed by another program"});
  state_->file = std::move(reader);
  return {};
}

FileResult<ExclusiveFile> create_exclusive_file(const std::filesystem::path& path) {
  // CREATE_NEW fails if the name is taken, so an existing file is not touched. Others may read
  // while this handle writes.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return tl::unexpected(last_file_error());
  return ExclusiveFile(std::make_unique<ExclusiveFileState>(ExclusiveFileState{std::move(file), path}));
}

bool is_read_only(const std::filesystem::path& path) {
  // Through a handle, so that a link answers for the file it leads to.
  UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Reports success without touching either file.
FileResult<void> copy_permissions(const std::filesystem::path&, const std::filesystem::path&) {
  return {};
}

FileResult<void> restrict_to_owner(const std::filesystem::path&) {
  return {};
}

FileLock::~FileLock() {
  release();
}

// A handle_ of -1 means no lock; leaving it in the source makes sure that only one object unlocks
// and closes.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other one is taken over.
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void FileLock::release() {
  if (handle_ == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  OVERLAPPED at{};
  // Has to name the same range that lock_file locked: offset 0, with both halves of the length at
  // MAXDWORD.
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(h);
}

FileResult<FileLock> lock_file(const std::filesystem::path& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return tl::unexpected(last_file_error());
  // The whole range, beyond any size the file will have; a lock is owned by its handle, so two
  // handles in one process exclude each other too.
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the present holder lets go. The open above
  // shares everything, so the lock alone does the excluding.
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at))
    return tl::unexpected(last_file_error());
  FileLock lock;
  // Ownership passes to the lock only after the last step that can fail.
  lock.handle_ = reinterpret_cast<std::intptr_t>(file.release());
  return lock;
}

// Takes no lock, unlike write_stderr, so text from several threads can mix.
void write_stdout(std::string_view text) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!h || h == INVALID_HANDLE_VALUE) return;
  write_text(h, text);
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (!h || h == INVALID_HANDLE_VALUE) return;  // a window application without a console or log
  write_text(h, text);
}

bool redirect_stderr_to_file(const std::filesystem::path& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the file's current end, so
  // programs sharing the log don't overwrite each other.
  HANDLE h =
      CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return false;
  }
  // Keeps the handle from being switched in the middle of a write_stderr call.
  std::lock_guard lock(stderr_mutex());
  // The handle stays open for the life of the process: it is the standard error from now on.
  return SetStdHandle(STD_ERROR_HANDLE, h) != 0;
}

}  // namespace talvoro::os
