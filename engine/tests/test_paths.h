#pragma once
// Where a test finds what the build made (fixtures, the program) and the source tree's test data.
// The native build reads them in place, the Windows build under Wine through drive Z:, and the
// test bundle for Windows machines from the folders its run-tests.cmd names in TALVORO_TEST_BUILD
// and TALVORO_TEST_SOURCE.

#include <filesystem>
#include <optional>
#include <string>

#include "os/env.h"
#include "os/files.h"

namespace talvoro::testing {

inline std::filesystem::path tree_folder([[maybe_unused]] const char* variable, const char* built_in) {
#ifdef _WIN32
  if (std::optional<std::string> set = os::env_var(variable); set && !set->empty())
    return os::path_from_utf8(*set);
  return os::path_from_utf8(std::string("Z:") + built_in);
#else
  return os::path_from_utf8(built_in);
#endif
}

// A path under the build folder, such as "fixtures/models".
inline std::filesystem::path build_path(const std::string& relative) {
  return tree_folder("TALVORO_TEST_BUILD", TALVORO_BINARY_DIR) / os::path_from_utf8(relative);
}

// A path under the source tree, such as "app/tests/golden".
inline std::filesystem::path source_path(const std::string& relative) {
  return tree_folder("TALVORO_TEST_SOURCE", TALVORO_SOURCE_DIR) / os::path_from_utf8(relative);
}

// A path of the build or source tree written whole (TALVORO_BINARY_DIR "/fixtures/pictures"), found
// where build_path or source_path finds it.
inline std::filesystem::path host_path(const std::string& path) {
  for (const auto& [tree, find] : {std::pair{std::string(TALVORO_BINARY_DIR), &build_path},
                                   std::pair{std::string(TALVORO_SOURCE_DIR), &source_path}}) {
    if (path.starts_with(tree + "/")) return find(path.substr(tree.size() + 1));
  }
  return tree_folder("", path.c_str());
}

}  // namespace talvoro::testing
