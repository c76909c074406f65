#include "os/file_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace talvoro::os {

namespace {

FileError link_error(int code) {
  return {code, std::strerror(code), code == ENOENT};
}

}  // namespace

bool is_folder_link(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
}

std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
  if (!is_folder_link(path)) return std::nullopt;
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target;
}

FileResult<void> create_folder_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return tl::unexpected(link_error(errno));
  return {};
}

FileResult<void> remove_folder_link(const std::filesystem::path& link) {
  if (::unlink(link.c_str()) != 0) return tl::unexpected(link_error(errno));
  return {};
}

}  // namespace talvoro::os
