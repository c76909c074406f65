#pragma once
// WebP pictures: the codec of the development host (libwebp) or Windows' own (the Windows Imaging
// Component), which some Windows installations lack; then every WebP picture is refused.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace talvoro::os {

struct WebpPicture {
  std::vector<std::uint8_t> rgba;  // rows top-down, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height from the header alone, nothing decoded; the codec's reason when it cannot tell.
tl::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> webp_size(
    std::span<const std::uint8_t> bytes);

// The picture (the first frame of an animation) in 8-bit RGBA; the codec's reason when it fails.
tl::expected<WebpPicture, std::string> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace talvoro::os
