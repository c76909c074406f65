#include "vision/icon_inner.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cv/template_match.h"

namespace talvoro::vision {

namespace {

std::array<double, 3> mean_colour(std::span<const std::uint8_t> bgr, std::size_t width, std::size_t x1,
                                  std::size_t y1, std::size_t w, std::size_t h) {
  std::array<double, 3> sum{};
  if (w == 0 || h == 0) return sum;
  for (std::size_t y = y1; y < y1 + h; ++y) {
    const std::uint8_t* p = bgr.data() + (y * width + x1) * 3;
    for (std::size_t x = 0; x < w; ++x, p += 3)
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
  }
  for (double& v : sum) v /= static_cast<double>(w * h);
  return sum;
}

}  // namespace

cv::Crop inner_part(BgrView picture) {
  const std::size_t dx = picture.width / 5, dy = picture.height / 5;
  cv::Crop out;
  out.width = picture.width - 2 * dx;
  out.height = picture.height - 2 * dy;
  out.bytes.reserve(out.width * out.height * 3);
  for (std::size_t y = dy; y < dy + out.height; ++y) {
    const std::uint8_t* row = picture.bytes.data() + (y * picture.width + dx) * 3;
    out.bytes.insert(out.bytes.end(), row, row + out.width * 3);
  }
  return out;
}

double inner_score(BgrView crop, BgrView stored) {
  if (crop.bytes.size() != crop.width * crop.height * 3 ||
      stored.bytes.size() != stored.width * stored.height * 3)
    return -1.0;
  const cv::Crop in_crop = inner_part(crop);
  const cv::Crop in_stored = inner_part(stored);
  if (in_stored.width == 0 || in_stored.height == 0 || in_stored.width > in_crop.width ||
      in_stored.height > in_crop.height)
    return -1.0;
  const double shape = cv::match_template(in_crop.bytes, in_crop.height, in_crop.width, in_stored.bytes,
                                          in_stored.height, in_stored.width);
  const std::array<double, 3> want =
      mean_colour(in_stored.bytes, in_stored.width, 0, 0, in_stored.width, in_stored.height);
  const std::array<double, 3> seen =
      mean_colour(in_crop.bytes, in_crop.width, (in_crop.width - in_stored.width) / 2,
                  (in_crop.height - in_stored.height) / 2, in_stored.width, in_stored.height);
  double d = 0;
  for (int c = 0; c < 3; ++c) d += (want[c] - seen[c]) * (want[c] - seen[c]);
  const double colour = 1.0 - std::sqrt(d) / 255.0;
  return std::min(shape, colour);
}

}  // namespace talvoro::vision
