#pragma once
// Rounding to whole device pixels, the way the painter and the layout agree on.

#include <cmath>
#include <cstdint>
#include <limits>

namespace talvoro::gfx {

// v rounded half away from zero to a signed 32-bit integer, saturating; NaN gives 0.
inline std::int32_t nearest(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Towards zero to a signed 32-bit integer, saturating; NaN gives 0.
inline std::int32_t trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::trunc(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace talvoro::gfx
