#pragma once
// One resampler for every picture pixel vision resizes: area averaging when the picture shrinks
// along both axes, linear interpolation with area-derived coefficients otherwise.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::cv {

// Interleaved float pixels of 1 to 4 channels, rows packed. Sizes are at least 1 and `src` holds
// width x height x channels values (the callers guarantee it).
std::vector<float> resize_float_image(std::span<const float> src, std::size_t src_width,
                                      std::size_t src_height, std::size_t channels, std::size_t target_width,
                                      std::size_t target_height);

// 8-bit pictures of 4 channels in the caller's order; results rounded half to even and clamped.
std::vector<std::uint8_t> resize_pixels(std::span<const std::uint8_t> src, std::size_t src_width,
                                        std::size_t src_height, std::size_t target_width,
                                        std::size_t target_height);

}  // namespace talvoro::cv
