#pragma once
// The screenshot's working picture: 8-bit RGB, rows packed, with the screen position of its
// top-left pixel.

#include <cstdint>
#include <vector>

namespace talvoro::read {

struct RgbPicture {
  std::vector<std::uint8_t> rgb;  // width x height x 3: red, green, blue
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t origin_x = 0;
  std::int64_t origin_y = 0;
};

}  // namespace talvoro::read
