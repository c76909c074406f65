#include "os/sim/exclusive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "os/files.h"

namespace talvoro::os {

struct ExclusiveFileState {
  int fd = -1;  // written through, then only read
  std::filesystem::path path;
  std::string written;
};

namespace {

struct Held {
  std::mutex mutex;
  std::multiset<std::filesystem::path> paths;
};

Held& held() {
  static Held& h = *new Held;
  return h;
}

std::filesystem::path key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

FileError errno_file_error(int code) {
  return {code, std::strerror(code), code == ENOENT};
}

void release(ExclusiveFileState* state) {
  if (!state || state->fd < 0) return;
  ::close(state->fd);
  state->fd = -1;
  std::lock_guard lock(held().mutex);
  if (auto it = held().paths.find(key(state->path)); it != held().paths.end()) held().paths.erase(it);
}

}  // namespace

namespace sim {

bool held_without_write_sharing(const std::filesystem::path& path) {
  std::lock_guard lock(held().mutex);
  return held().paths.count(key(path)) > 0;
}

}  // namespace sim

ExclusiveFile::ExclusiveFile(std::unique_ptr<ExclusiveFileState> state) : state_(std::move(state)) {}
ExclusiveFile::ExclusiveFile(ExclusiveFile&&) noexcept = default;
ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& o) noexcept {
  if (this != &o) {
    release(state_.get());
    state_ = std::move(o.state_);
  }
  return *this;
}
ExclusiveFile::~ExclusiveFile() {
  release(state_.get());
}

const std::filesystem::path& ExclusiveFile::path() const {
  return state_->path;
}

FileResult<void> ExclusiveFile::write(std::string_view bytes) {
  state_->written.append(bytes);
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno_file_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(state_->fd) != 0) return tl::unexpected(errno_file_error(errno));
  return {};
}

FileResult<void> ExclusiveFile::seal() {
  ::close(state_->fd);
  state_->fd = ::open(state_->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (state_->fd < 0) return tl::unexpected(errno_file_error(errno));
  std::string content;
  char buffer[4096];
  for (ssize_t n; (n = ::read(state_->fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  if (content != state_->written)
    return tl::unexpected(FileError{sim::kSharingViolation, "the file was changed by another program"});
  return {};
}

FileResult<ExclusiveFile> create_exclusive_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(errno_file_error(errno));
  {
    std::lock_guard lock(held().mutex);
    held().paths.insert(key(path));
  }
  return ExclusiveFile(std::make_unique<ExclusiveFileState>(ExclusiveFileState{fd, path}));
}

}  // namespace talvoro::os
