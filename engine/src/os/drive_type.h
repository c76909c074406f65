#pragma once
// Whether a path lies on a network share. Reading a file there makes Windows connect to the host
// with the user's credentials.

#include <filesystem>

namespace talvoro::os {

// For an absolute path: its drive letter is mapped to a network share (GetDriveTypeW of the
// drive's root is DRIVE_REMOTE), or it has no drive letter at all. On the stand-in desktop: it lies
// under one of the folders the scene names as network folders.
bool on_network_drive(const std::filesystem::path& absolute_path);

}  // namespace talvoro::os
