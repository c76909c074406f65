#include "cv/edges.h"

#include <algorithm>
#include <cstdlib>

namespace talvoro::cv {

namespace {

constexpr std::int32_t kCandidateMagnitude = 30;  // weaker gradients are never edges
constexpr std::int32_t kStrongMagnitude = 90;
// tan(22.5 degrees) and tan(67.5 degrees) against a 15-bit shift.
constexpr std::int64_t kTan22 = 13573;
constexpr std::int64_t kTan67 = 79109;

constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kWeak = 1;
constexpr std::uint8_t kTaken = 2;  // an edge: strong, or weak and chained to a strong one

// Gray levels of one row of a BGRA picture, as to_gray makes them.
void gray_row(const std::uint8_t* bgra, std::size_t w, std::uint8_t* out) {
  for (std::size_t x = 0; x < w; ++x, bgra += 4) {
    const std::uint32_t b = bgra[0], g = bgra[1], r = bgra[2];
    out[x] = static_cast<std::uint8_t>((r * 4899 + g * 9617 + b * 1868 + 8192) >> 14);
  }
}

// Sobel gradients and L1 magnitudes of one row, the picture's edge pixels replicated outwards.
// `mag` has one zero column on each side.
void gradient_row(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                  std::size_t w, std::int16_t* column_sum, std::int16_t* column_diff, std::int16_t* gx,
                  std::int16_t* gy, std::int16_t* mag) {
  // Vertical smoothing and difference first, so that each output is a short horizontal sum.
  for (std::size_t x = 0; x < w; ++x) {
    column_sum[x + 1] = static_cast<std::int16_t>(above[x] + 2 * row[x] + below[x]);
    column_diff[x + 1] = static_cast<std::int16_t>(below[x] - above[x]);
  }
  column_sum[0] = column_sum[1];
  column_sum[w + 1] = column_sum[w];
  column_diff[0] = column_diff[1];
  column_diff[w + 1] = column_diff[w];
  for (std::size_t x = 0; x < w; ++x) {
    const std::int16_t a = static_cast<std::int16_t>(column_sum[x + 2] - column_sum[x]);
    const std::int16_t b =
        static_cast<std::int16_t>(column_diff[x] + 2 * column_diff[x + 1] + column_diff[x + 2]);
    gx[x] = a;
    gy[x] = b;
    mag[x + 1] = static_cast<std::int16_t>((a < 0 ? -a : a) + (b < 0 ? -b : b));
  }
}

}  // namespace

std::vector<std::uint8_t> canny_edges(std::span<const std::uint8_t> bgra, std::size_t width,
                                      std::size_t height) {
  std::vector<std::uint8_t> edges(width * height, 0);
  if (width == 0 || height == 0) return edges;
  const std::size_t pw = width + 2;

  // Gray rows as they are needed, four at a time (a row and its neighbours, one ahead).
  std::vector<std::uint8_t> gray(4 * width);
  std::size_t gray_rows = 0;
  auto gray_at = [&](std::size_t y) {
    while (gray_rows <= y) {
      gray_row(&bgra[gray_rows * width * 4], width, &gray[(gray_rows % 4) * width]);
      ++gray_rows;
    }
    return &gray[(y % 4) * width];
  };

  // Three rows of gradients at a time: the row being thinned and its neighbours above and below.
  std::vector<std::int16_t> column_sum(pw), column_diff(pw);
  std::vector<std::int16_t> gx(3 * width), gy(3 * width);
  std::vector<std::int16_t> mag(3 * pw, 0);
  const std::vector<std::int16_t> zero_row(pw, 0);
  auto compute = [&](std::size_t y) {
    const std::size_t slot = y % 3;
    const std::uint8_t* below = gray_at(y + 1 < height ? y + 1 : y);
    const std::uint8_t* row = gray_at(y);
    const std::uint8_t* above = gray_at(y > 0 ? y - 1 : y);
    gradient_row(above, row, below, width, column_sum.data(), column_diff.data(), &gx[slot * width],
                 &gy[slot * width], &mag[slot * pw]);
  };

  // Weak and strong candidates, padded by one cell so that neighbours need no bounds checks.
  std::vector<std::uint8_t> state(pw * (height + 2), kNone);
  std::vector<std::size_t> stack;
  compute(0);
  for (std::size_t y = 0; y < height; ++y) {
    if (y + 1 < height) compute(y + 1);
    const std::int16_t* m = &mag[(y % 3) * pw + 1];
    const std::int16_t* up = y > 0 ? &mag[((y + 2) % 3) * pw + 1] : zero_row.data() + 1;
    const std::int16_t* down = y + 1 < height ? &mag[((y + 1) % 3) * pw + 1] : zero_row.data() + 1;
    const std::int16_t* gxr = &gx[(y % 3) * width];
    const std::int16_t* gyr = &gy[(y % 3) * width];
    std::uint8_t* out = &state[(y + 1) * pw + 1];
    for (std::size_t x = 0; x < width; ++x) {
      const std::int32_t v = m[x];
      if (v <= kCandidateMagnitude) continue;
      const std::int32_t ggx = gxr[x], ggy = gyr[x];
      const std::int64_t ax = std::abs(ggx);
      const std::int64_t ay = static_cast<std::int64_t>(std::abs(ggy)) << 15;
      bool keep;
      if (ay < ax * kTan22) {
        keep = v > m[x - 1] && v >= m[x + 1];
      } else if (ay > ax * kTan67) {
        keep = v > up[x] && v >= down[x];
      } else if ((ggx >= 0) == (ggy >= 0)) {
        keep = v > up[x - 1] && v > down[x + 1];
      } else {
        keep = v > up[x + 1] && v > down[x - 1];
      }
      if (!keep) continue;
      if (v > kStrongMagnitude) {
        out[x] = kTaken;
        stack.push_back((y + 1) * pw + 1 + x);
      } else {
        out[x] = kWeak;
      }
    }
  }

  // Hysteresis: strong pixels and the weak ones chained to them through the 8-neighbourhood.
  const auto row = static_cast<std::ptrdiff_t>(pw);
  const std::ptrdiff_t around[8] = {-row - 1, -row, -row + 1, -1, 1, row - 1, row, row + 1};
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (std::ptrdiff_t d : around) {
      const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d);
      if (state[j] == kWeak) {
        state[j] = kTaken;
        stack.push_back(j);
      }
    }
  }
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* s = &state[(y + 1) * pw + 1];
    std::uint8_t* e = &edges[y * width];
    for (std::size_t x = 0; x < width; ++x) e[x] = s[x] == kTaken ? kEdgeOn : 0;
  }
  return edges;
}

FramedMap dilate3x3(std::span<const std::uint8_t> map, std::size_t width, std::size_t height) {
  FramedMap out{std::vector<std::uint8_t>((width + 2) * (height + 2), 0), width + 2};
  if (width == 0 || height == 0) return out;
  // Row maxima of three rows at a time, then the column maximum of those.
  std::vector<std::uint8_t> rows(3 * width);
  auto row_max = [&](std::size_t y) {
    const std::uint8_t* in = &map[y * width];
    std::uint8_t* r = &rows[(y % 3) * width];
    if (width == 1) {
      r[0] = in[0];
      return;
    }
    r[0] = std::max(in[0], in[1]);
    for (std::size_t x = 1; x + 1 < width; ++x) r[x] = std::max(std::max(in[x - 1], in[x]), in[x + 1]);
    r[width - 1] = std::max(in[width - 2], in[width - 1]);
  };
  row_max(0);
  for (std::size_t y = 0; y < height; ++y) {
    if (y + 1 < height) row_max(y + 1);
    const std::uint8_t* mid = &rows[(y % 3) * width];
    const std::uint8_t* above = y > 0 ? &rows[((y + 2) % 3) * width] : mid;
    const std::uint8_t* below = y + 1 < height ? &rows[((y + 1) % 3) * width] : mid;
    std::uint8_t* o = &out.cells[(y + 1) * out.stride + 1];
    for (std::size_t x = 0; x < width; ++x) o[x] = (above[x] | mid[x] | below[x]) != 0 ? 1 : 0;
  }
  return out;
}

}  // namespace talvoro::cv
