#include "answer/answer_message.h"

#include <algorithm>

#include "read/lanczos.h"

namespace talvoro::answer {

AnswerPicture resize_picture(const AnswerPicture& picture, std::uint32_t width, std::uint32_t height) {
  AnswerPicture out;
  out.width = width;
  out.height = height;
  const std::size_t n = std::size_t{picture.width} * picture.height;
  if (n == 0 || width == 0 || height == 0 || picture.pixels.size() < n * 4) {
    out.pixels.assign(std::size_t{width} * height * 4, 0);
    return out;
  }
  bool opaque = true;
  for (std::size_t i = 0; i < n && opaque; ++i) opaque = picture.pixels[i * 4 + 3] == 255;
  if (opaque) {
    out.pixels = read::resize_lanczos3(picture.pixels, picture.width, picture.height, width, height, 4);
    return out;
  }
  std::vector<std::uint8_t> premultiplied(picture.pixels.begin(), picture.pixels.begin() + n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = premultiplied[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      premultiplied[i * 4 + c] = static_cast<std::uint8_t>((premultiplied[i * 4 + c] * a + 127) / 255);
  }
  out.pixels = read::resize_lanczos3(premultiplied, picture.width, picture.height, width, height, 4);
  for (std::size_t i = 0, m = std::size_t{width} * height; i < m; ++i) {
    std::uint8_t* p = &out.pixels[i * 4];
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
  }
  return out;
}

}  // namespace talvoro::answer
