#include "os/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "os/sim/exclusive_file.h"
#include "os/sim/fd.h"
#include "os/sim/shell.h"

namespace talvoro::os {

namespace {

std::mutex& stderr_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

Error errno_error(int code) {
  return Error::os(std::strerror(code));
}

FileError file_error(int code) {
  return {code, std::strerror(code), code == ENOENT};
}

using sim::Fd;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

FileError not_a_regular_file() {
  return {EINVAL, kNotARegularFileText};
}

FileError sharing_violation() {
  return {sim::kSharingViolation, sim::kSharingViolationText};
}

Result<void> write_flushed(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (sim::held_without_write_sharing(path)) return fail(Error::os(sim::kSharingViolationText));
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(errno_error(errno));
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(errno_error(errno));
  if (::close(fd.release()) != 0) return fail(errno_error(errno));
  return {};
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return path.string();
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  return write_flushed(path, bytes, 0644);
}

Result<void> write_private_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  return write_flushed(path, bytes, 0600);
}

Result<void> move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (sim::held_without_write_sharing(from)) return fail(Error::os(sim::kSharingViolationText));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(errno_error(errno));
  // A file system without the flag: a second name fails when one exists, then the first goes.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(errno_error(errno));
  ::unlink(from.c_str());
  return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (sim::held_without_write_sharing(from) || sim::held_without_write_sharing(to))
    return fail(Error::os(sim::kSharingViolationText));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_error(errno));
  return {};
}

FileResult<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return tl::unexpected(file_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(file_error(errno));
  if (S_ISDIR(info.st_mode)) return tl::unexpected(file_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return tl::unexpected(not_a_regular_file());
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return tl::unexpected(file_too_large(max_bytes));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(file_error(errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes)
      return tl::unexpected(file_too_large(max_bytes));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

FileResult<std::string> read_file_bytes(const std::filesystem::path& path) {
  return read_file_bytes(path, std::numeric_limits<std::size_t>::max());
}

FileResult<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  if (sim::held_without_write_sharing(path)) return tl::unexpected(sharing_violation());
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return tl::unexpected(file_error(errno));
  if (!write_all(fd.get(), bytes)) return tl::unexpected(file_error(errno));
  if (flush && ::fsync(fd.get()) != 0) return tl::unexpected(file_error(errno));
  if (::close(fd.release()) != 0) return tl::unexpected(file_error(errno));
  return {};
}

FileResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (sim::held_without_write_sharing(from) || sim::held_without_write_sharing(to))
    return tl::unexpected(sharing_violation());
  if (::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(file_error(errno));
  return {};
}

FileResult<void> create_folders(const std::filesystem::path& path) {
  std::filesystem::path so_far = path.root_path();
  for (const auto& part : path.relative_path()) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0755) == 0) continue;
    const int code = errno;
    struct stat st {};
    if (::stat(so_far.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return tl::unexpected(file_error(code));
  }
  return {};
}

namespace {

// The stand-in file system gives short (8.3) names as FAT and NTFS do: the first six characters
// of the name, "~", an ordinal, and the first three of the extension, upper-cased, blanks and dots
// but the last left out, characters a short name cannot hold made "_". Ordinals follow the
// names' order (Windows follows their creation, and past ~4 uses a hash).
// Characters a short name holds as they are (besides letters and digits).
bool short_name_char(char c) {
  return std::string_view("$%'-_@~`!(){}^#&").find(c) != std::string_view::npos;
}

std::string short_part(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') continue;
    if (std::isalnum(u) || short_name_char(c))
      out += static_cast<char>(std::toupper(u));
    else
      out += '_';  // "+,;=[]" and anything outside ASCII
  }
  return out;
}

bool fits_8_3(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos)
    return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c != '.' && !std::isalnum(u) && !short_name_char(c)) return false;
  }
  return true;
}

std::string short_file_name(std::string_view long_name, unsigned ordinal) {
  if (fits_8_3(long_name)) {
    std::string out(long_name);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }
  std::size_t dot = long_name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot != 0;
  std::string_view base = has_ext ? long_name.substr(0, dot) : long_name;
  std::string_view ext = has_ext ? long_name.substr(dot + 1) : std::string_view();
  std::string out = short_part(base, 6) + "~" + std::to_string(ordinal);
  std::string short_ext = short_part(ext, 3);
  if (!short_ext.empty()) out += "." + short_ext;
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The entry of the folder whose short name is `part`.
std::optional<std::string> long_name_in(const std::filesystem::path& folder, std::string_view part) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  std::map<std::string, unsigned> taken;  // short names without their ordinal, to the last ordinal
  for (const std::string& name : names) {
    if (fits_8_3(name)) continue;
    std::string first = short_file_name(name, 1);
    std::string stem = first.substr(0, first.find('~')) + first.substr(first.find('~') + 2);
    unsigned ordinal = ++taken[stem];
    if (equals_ascii_nocase(short_file_name(name, ordinal), part)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path long_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return path;
  std::filesystem::path out = path.root_path();
  std::error_code ec;
  for (const auto& part : path.relative_path()) {
    std::string text = part.string();
    if (text.find('~') != std::string::npos && !std::filesystem::exists(out / part, ec)) {
      // Win32 reads a name without its trailing dots and blanks.
      while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
      std::optional<std::string> found = long_name_in(out, text);
      if (!found) return path;
      out /= *found;
    } else {
      out /= part;
    }
  }
  return out;
}

std::optional<PathKind> path_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return PathKind::Other;
}

std::filesystem::path temp_folder() {
  // A stand-in Windows keeps its own, so that what a test leaves there is its own.
  if (auto root = sim::shell_root()) {
    std::error_code ec;
    std::filesystem::create_directories(*root / "Temp", ec);
    return *root / "Temp";
  }
  return std::filesystem::temp_directory_path();
}

bool is_read_only(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // The mode, not access(): the tests run as root, whom access() lets write anything.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

FileResult<void> copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return tl::unexpected(file_error(errno));
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return tl::unexpected(file_error(errno));
  return {};
}

FileResult<void> restrict_to_owner(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) return tl::unexpected(file_error(errno));
  return {};
}

FileLock::~FileLock() {
  release();
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void FileLock::release() {
  // Closing the descriptor drops its lock.
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

FileResult<FileLock> lock_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return tl::unexpected(file_error(errno));
  // flock belongs to the open file, so two opens in one process exclude each other too.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return tl::unexpected(file_error(errno));
  }
  FileLock lock;
  lock.handle_ = fd.release();
  return lock;
}

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  write_all(STDERR_FILENO, text);
}

bool redirect_stderr_to_file(const std::filesystem::path& path) {
  // A FIFO in the log's place would hold the open until a reader came; only a regular file is a log.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644));
  if (fd.get() < 0) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  std::lock_guard lock(stderr_mutex());
  return ::dup2(fd.get(), STDERR_FILENO) >= 0;
}

}  // namespace talvoro::os
