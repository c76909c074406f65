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
constexpr std::uint8_t kStrong = 2;
constexpr std::uint8_t kTaken = 3;

}  // namespace

std::vector<std::uint8_t> canny_edges(std::span<const std::uint8_t> gray, std::size_t width,
                                      std::size_t height) {
  std::vector<std::uint8_t> edges(width * height, 0);
  if (width == 0 || height == 0) return edges;
  const std::size_t pw = width + 2;
  const std::size_t ph = height + 2;

  // The gray picture with its edge pixels replicated one step outwards.
  std::vector<std::uint8_t> padded(pw * ph);
  for (std::size_t y = 0; y < ph; ++y) {
    const std::size_t sy = y == 0 ? 0 : std::min(y - 1, height - 1);
    const std::uint8_t* row = &gray[sy * width];
    std::uint8_t* out = &padded[y * pw];
    out[0] = row[0];
    std::copy(row, row + width, out + 1);
    out[pw - 1] = row[width - 1];
  }

  // Gradients and magnitudes, with a frame of zero magnitudes around the picture.
  std::vector<std::int16_t> gxs(width * height);
  std::vector<std::int16_t> gys(width * height);
  std::vector<std::int32_t> mag(pw * ph, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* a = &padded[y * pw];
    const std::uint8_t* b = a + pw;
    const std::uint8_t* c = b + pw;
    std::int16_t* gxr = &gxs[y * width];
    std::int16_t* gyr = &gys[y * width];
    std::int32_t* mr = &mag[(y + 1) * pw + 1];
    for (std::size_t x = 0; x < width; ++x) {
      const std::int32_t gx = (a[x + 2] + 2 * b[x + 2] + c[x + 2]) - (a[x] + 2 * b[x] + c[x]);
      const std::int32_t gy = (c[x] + 2 * c[x + 1] + c[x + 2]) - (a[x] + 2 * a[x + 1] + a[x + 2]);
      gxr[x] = static_cast<std::int16_t>(gx);
      gyr[x] = static_cast<std::int16_t>(gy);
      mr[x] = std::abs(gx) + std::abs(gy);
    }
  }

  // Non-maximum suppression into weak and strong candidates (same padded layout).
  std::vector<std::uint8_t> state(pw * ph, kNone);
  const std::ptrdiff_t up = -static_cast<std::ptrdiff_t>(pw);
  const std::ptrdiff_t down = static_cast<std::ptrdiff_t>(pw);
  std::vector<std::size_t> stack;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t base = (y + 1) * pw + 1;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = base + x;
      const std::int32_t m = mag[i];
      if (m <= kCandidateMagnitude) continue;
      const std::int32_t gx = gxs[y * width + x];
      const std::int32_t gy = gys[y * width + x];
      const std::int64_t ax = std::abs(gx);
      const std::int64_t ay = static_cast<std::int64_t>(std::abs(gy)) << 15;
      bool keep;
      if (ay < ax * kTan22) {
        keep = m > mag[i - 1] && m >= mag[i + 1];
      } else if (ay > ax * kTan67) {
        keep = m > mag[i + up] && m >= mag[i + down];
      } else if ((gx >= 0) == (gy >= 0)) {
        keep = m > mag[i + up - 1] && m > mag[i + down + 1];
      } else {
        keep = m > mag[i + up + 1] && m > mag[i + down - 1];
      }
      if (!keep) continue;
      if (m > kStrongMagnitude) {
        state[i] = kStrong;
        stack.push_back(i);
      } else {
        state[i] = kWeak;
      }
    }
  }

  // Hysteresis: strong pixels and the weak ones chained to them through the 8-neighbourhood.
  const std::ptrdiff_t around[8] = {up - 1, up, up + 1, -1, 1, down - 1, down, down + 1};
  for (std::size_t s : stack) state[s] = kTaken;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (std::ptrdiff_t d : around) {
      const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d);
      if (state[j] == kWeak || state[j] == kStrong) {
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

std::vector<std::uint8_t> dilate3x3(std::span<const std::uint8_t> map, std::size_t width,
                                    std::size_t height) {
  std::vector<std::uint8_t> rows(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* in = &map[y * width];
    std::uint8_t* out = &rows[y * width];
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t v = in[x];
      if (x > 0) v = std::max(v, in[x - 1]);
      if (x + 1 < width) v = std::max(v, in[x + 1]);
      out[x] = v;
    }
  }
  std::vector<std::uint8_t> out(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* mid = &rows[y * width];
    const std::uint8_t* above = y > 0 ? mid - width : mid;
    const std::uint8_t* below = y + 1 < height ? mid + width : mid;
    std::uint8_t* o = &out[y * width];
    for (std::size_t x = 0; x < width; ++x) o[x] = std::max({above[x], mid[x], below[x]});
  }
  return out;
}

}  // namespace talvoro::cv
