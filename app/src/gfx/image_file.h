#pragma once
// Writing 8-bit RGBA pictures to image files, the format chosen by the file's extension.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro::gfx {

// Creates or truncates the file and writes the bytes: "OSError: cannot create/write PATH".
Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Straight-alpha RGBA rows top-down, in the format the extension names (in any letter case):
// ".png", ".bmp", ".tga", ".jpg" or ".jpeg". A path without an extension or with another one is
// refused before anything is written: "ValueError: unknown picture file extension: PATH".
Result<void> write_image_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                              std::uint32_t width, std::uint32_t height);

// The bytes of a PNG file of 8-bit pixels with 1 to 4 channels (grey, grey and alpha, RGB, RGBA),
// rows top-down; none when the picture cannot be encoded.
std::optional<std::string> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t channels);

}  // namespace talvoro::gfx
