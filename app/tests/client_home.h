/*
 * Isolates a test from the real user profile. Constructing ClientHome makes a uniquely named
 * folder, points the environment variables into it and puts kTestKey in the key cache; its
 * destructor deletes the folder. write_file and read_file work on exact bytes, so a test can plant
 * a config file and later prove it unchanged. The cached key is not put back when the object goes,
 * so a test that needs a known key builds its own ClientHome.
 */
#pragma once
// A user's folders in a fresh temporary folder: the home (USERPROFILE), its AppData folders, and the
// program's install root, with a known access key in force and the default port.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "access/access_key.h"
#include "os/crypto.h"
#include "os/env.h"
#include "os/files.h"

namespace talvoro::clients::testing {

// 43 characters, as long as a renewed key; the preview shows its two ends, k3y- and z_AB.
inline constexpr std::string_view kTestKey = "k3y-0123456789abcdefghijklmnopqrstuvwxyz_AB";
inline constexpr std::string_view kUrl = "http://127.0.0.1:8765/mcp";

inline std::filesystem::path fresh_temp_folder(std::string_view tag) {
  // Eight bytes, the first one highest, become 16 hex digits: 00 00 00 00 00 00 01 02 gives
  // 0000000000000102.
  std::uint8_t random[8] = {};
  (void)os::random_bytes(random);
  std::uint64_t value = 0;
  for (std::uint8_t b : random) value = (value << 8) | b;
  auto path = std::filesystem::temp_directory_path() / fmt::format("talvoro-{}-{:016x}", tag, value);
  std::filesystem::create_directories(path);
  return path;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, with no error.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ClientHome {
 public:
  ClientHome()
      : base_(fresh_temp_folder("clients")),
        home_env_("USERPROFILE", os::path_to_utf8(base_ / "home")),
        appdata_env_("APPDATA", os::path_to_utf8(base_ / "home" / "AppData" / "Roaming")),
        local_env_("LOCALAPPDATA", os::path_to_utf8(base_ / "home" / "AppData" / "Local")),
        root_env_("TALVORO_ROOT", os::path_to_utf8(base_ / "root")),
        port_env_("TALVORO_PORT", std::nullopt),
        demo_env_("TALVORO_RENDER_DEMO", std::nullopt) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(root());
    access::replace_cached_access_key(std::string(kTestKey));
  }
  ~ClientHome() {
    // With an error code remove_all does not throw on a file that cannot be deleted; a throw from
    // a destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  // A copy would delete the same folder a second time.
  ClientHome(const ClientHome&) = delete;
  ClientHome& operator=(const ClientHome&) = delete;

  const std::filesystem::path& base() const { return base_; }
  std::filesystem::path home() const { return base_ / "home"; }
  std::filesystem::path roaming() const { return home() / "AppData" / "Roaming"; }
  std::filesystem::path local() const { return home() / "AppData" / "Local"; }
  std::filesystem::path root() const { return base_ / "root"; }

 private:
  // Declared first, because the initialisers of the variables below build their paths from it.
  std::filesystem::path base_;
  os::ScopedEnvVar home_env_;
  os::ScopedEnvVar appdata_env_;
  os::ScopedEnvVar local_env_;
  os::ScopedEnvVar root_env_;
  os::ScopedEnvVar port_env_;
  os::ScopedEnvVar demo_env_;
};

}  // namespace talvoro::clients::testing
