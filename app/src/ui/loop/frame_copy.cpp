#include "ui/loop/frame_copy.h"

#include <cstring>

namespace talvoro::ui {

void copy_rgba_to_xrgb(const std::uint8_t* rgba, std::uint32_t* out, std::size_t count) {
  // A little-endian word of the bytes is 0xAABBGGRR: red and blue change places.
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t w;
    std::memcpy(&w, rgba + 4 * i, 4);
    out[i] = ((w & 0xFFu) << 16) | (w & 0xFF00u) | ((w >> 16) & 0xFFu);
  }
}

}  // namespace talvoro::ui
