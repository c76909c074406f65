/*
 * Tells whether a path is on a network drive; a root not shaped like C: counts as one.
 */
#include "os/drive_type.h"

#include <windows.h>

#include <string>

namespace talvoro::os {

bool on_network_drive(const std::filesystem::path& absolute_path) {
  const std::wstring root = absolute_path.root_name().wstring();
  if (root.size() != 2 || root[1] != L':') return true;
  const std::wstring drive = root + L"\\";
  return GetDriveTypeW(drive.c_str()) == DRIVE_REMOTE;
}

}  // namespace talvoro::os
