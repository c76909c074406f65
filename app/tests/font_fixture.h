#pragma once
// The test fonts the build lays out: Liberation and DejaVu faces under Windows font file names.

#include <filesystem>
#include <string>

#include "../../engine/tests/test_paths.h"

namespace talvoro {

// The fixture's Windows folder (what WINDIR would hold) and its Fonts folder.
inline std::string fixture_windir() {
  return os::path_to_utf8(testing::build_path("fixtures"));
}

// The source tree, where the golden pictures live.
inline std::filesystem::path source_folder() {
  return testing::source_path("");
}

inline std::filesystem::path fixture_fonts_folder() {
  return std::filesystem::path(fixture_windir()) / "Fonts";
}

}  // namespace talvoro
