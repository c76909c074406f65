#pragma once
// The test fonts the build lays out: Liberation and DejaVu faces under Windows font file names.

#include <filesystem>
#include <string>

namespace talvoro {

// The fixture's Windows folder (what WINDIR would hold) and its Fonts folder. The Windows build
// runs under Wine, where the Linux file system is drive Z:.
inline std::string fixture_windir() {
#ifdef _WIN32
  return "Z:" TALVORO_BINARY_DIR "/fixtures";
#else
  return TALVORO_BINARY_DIR "/fixtures";
#endif
}

// The source tree, where the golden pictures live.
inline std::filesystem::path source_folder() {
#ifdef _WIN32
  return "Z:" TALVORO_SOURCE_DIR;
#else
  return TALVORO_SOURCE_DIR;
#endif
}

inline std::filesystem::path fixture_fonts_folder() {
  return std::filesystem::path(fixture_windir()) / "Fonts";
}

}  // namespace talvoro
