#pragma once
// The stand-in desktop's network shares: folders that count as mapped network drives.

#include <filesystem>
#include <vector>

namespace talvoro::os::sim {

void set_network_folders(std::vector<std::filesystem::path> folders);

}  // namespace talvoro::os::sim
