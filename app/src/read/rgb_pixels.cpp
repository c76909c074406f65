#include "read/rgb_pixels.h"

#include <algorithm>
#include <cstring>

namespace talvoro::read {

namespace {

// Sixteen bytes of the compiler's vector extension: one SSE2 register, sorted with one shuffle
// where the processor has one (SSSE3 and later), else lane by lane.
using U8x16 = std::uint8_t __attribute__((vector_size(16)));

// Four pixels at a time: 16 bytes in, 12 out (written as 16, the last 4 overwritten by the next).
inline void convert(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  const U8x16 order = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15};
  std::size_t i = 0;
  for (; i + 6 <= pixels; i += 4) {  // while 16 bytes of output fit
    U8x16 v;
    std::memcpy(&v, in + i * 4, sizeof v);
    v = __builtin_shuffle(v, order);
    std::memcpy(out + i * 3, &v, sizeof v);
  }
  for (; i < pixels; ++i) {
    out[i * 3] = in[i * 4 + 2];
    out[i * 3 + 1] = in[i * 4 + 1];
    out[i * 3 + 2] = in[i * 4];
  }
}

__attribute__((flatten)) void convert_generic(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  convert(in, out, pixels);
}

__attribute__((target("ssse3"), flatten)) void convert_ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                             std::size_t pixels) {
  convert(in, out, pixels);
}

}  // namespace

void bgra_to_rgb(std::span<const std::uint8_t> bgra, std::span<std::uint8_t> rgb) {
  const std::size_t pixels = std::min(bgra.size() / 4, rgb.size() / 3);
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  (ssse3 ? convert_ssse3 : convert_generic)(bgra.data(), rgb.data(), pixels);
}

}  // namespace talvoro::read
