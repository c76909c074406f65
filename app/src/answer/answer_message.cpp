#include "answer/answer_message.h"

#include <algorithm>

#include "read/lanczos.h"

namespace talvoro::answer {

std::vector<std::uint8_t> resize_rgba_consuming(std::span<std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t new_width,
                                                std::uint32_t new_height) {
  const std::size_t n = std::size_t{width} * height;
  if (n == 0 || new_width == 0 || new_height == 0 || rgba.size() < n * 4)
    return std::vector<std::uint8_t>(std::size_t{new_width} * new_height * 4, 0);
  bool opaque = true;
  for (std::size_t i = 0; i < n && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;
  if (opaque) return read::resize_lanczos3(rgba.first(n * 4), width, height, new_width, new_height, 4);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      rgba[i * 4 + c] = static_cast<std::uint8_t>((rgba[i * 4 + c] * a + 127) / 255);
  }
  std::vector<std::uint8_t> out =
      read::resize_lanczos3(rgba.first(n * 4), width, height, new_width, new_height, 4);
  for (std::size_t i = 0, m = std::size_t{new_width} * new_height; i < m; ++i) {
    std::uint8_t* p = &out[i * 4];
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
  }
  return out;
}

AnswerPicture resize_picture(const AnswerPicture& picture, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = std::size_t{picture.width} * picture.height * 4;
  std::vector<std::uint8_t> copy(
      picture.pixels.begin(),
      picture.pixels.begin() + static_cast<std::ptrdiff_t>(std::min(n, picture.pixels.size())));
  if (copy.size() < n) copy.clear();
  return {width, height, resize_rgba_consuming(copy, picture.width, picture.height, width, height)};
}

}  // namespace talvoro::answer
