#pragma once
// Reading image files (PNG, JPEG, GIF, BMP and the other formats stb_image knows) into 8-bit RGBA.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.h"

namespace talvoro::gfx {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // rows top-down, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "OSError: cannot read PATH" for a file that cannot be read, "ValueError: ..." with the
// decoder's reason for one that is no picture it knows.
Result<RgbaImage> read_image_file(const std::filesystem::path& path);

}  // namespace talvoro::gfx
