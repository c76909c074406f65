#pragma once
// The program's Windows icon file: the mark at ten sizes, each a 32-bit image with alpha.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace talvoro::shell {

inline constexpr std::uint32_t kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};

// The bytes of the icon file (header, directory, then the images in size order).
std::string icon_file_bytes();

// Draws the icon and writes it to the path, creating its folder.
Result<void> write_icon_file(const std::filesystem::path& path);

}  // namespace talvoro::shell
