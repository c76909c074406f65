#include "os/drive_type.h"

#include <algorithm>
#include <mutex>

#include "os/sim/network_folders.h"

namespace talvoro::os {

namespace {

struct NetworkFolders {
  std::mutex mutex;
  std::vector<std::filesystem::path> folders;
};

NetworkFolders& network() {
  static NetworkFolders& n = *new NetworkFolders;
  return n;
}

bool under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path p = path.lexically_normal(), f = folder.lexically_normal();
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end() || (std::next(fi) == f.end() && fi->empty());
}

}  // namespace

void sim::set_network_folders(std::vector<std::filesystem::path> folders) {
  std::lock_guard lock(network().mutex);
  network().folders = std::move(folders);
}

bool on_network_drive(const std::filesystem::path& absolute_path) {
  std::lock_guard lock(network().mutex);
  return std::any_of(network().folders.begin(), network().folders.end(),
                     [&](const std::filesystem::path& f) { return under(absolute_path, f); });
}

}  // namespace talvoro::os
