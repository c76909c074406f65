#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at scope end,
// and the data folder pointed into it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "os/crypto.h"
#include "os/env.h"
#include "os/files.h"

namespace talvoro::testing {

class TempFolder {
 public:
  TempFolder() {
    std::uint8_t random[8] = {};
    (void)os::random_bytes(random);
    std::uint64_t tag = 0;
    for (std::uint8_t b : random) tag = (tag << 8) | b;
    path_ = std::filesystem::temp_directory_path() / fmt::format("talvoro-test-{:016x}", tag);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// APPDATA inside a temporary folder, so the data folder is <temp>/Talvoro.
class TempAppData {
 public:
  TempAppData() : env_("APPDATA", os::path_to_utf8(folder_.path())) {}
  std::filesystem::path data() const { return folder_.path() / "Talvoro"; }
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  TempFolder folder_;
  os::ScopedEnvVar env_;
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace talvoro::testing
