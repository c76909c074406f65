#pragma once
// Eight lanes of the compiler's vector extension, for the screenshot's per-pixel loops: two SSE2
// registers where the code is built for any x86-64, one AVX register in the functions built for
// AVX2, from the same source. Include only in files whose loops use them: every helper is inlined
// into its caller, so the calling convention of such values (which the compiler warns about when a
// function takes or gives one) never applies.

#include <cstdint>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace talvoro::read::lanes {

using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using U8x32 = std::uint8_t __attribute__((vector_size(32)));

inline F8 splat8(float v) {
  return F8{} + v;  // a broadcast
}

inline F8 load8(const float* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store8(float* p, F8 v) {
  std::memcpy(p, &v, sizeof v);
}

// The 8 x 8 transpose of eight rows, in the unpack, shuffle and lane-permute steps that map onto
// single AVX instructions.
inline void transpose8(F8 (&m)[8]) {
  const I8 lo = {0, 8, 1, 9, 4, 12, 5, 13}, hi = {2, 10, 3, 11, 6, 14, 7, 15};
  const I8 even = {0, 1, 8, 9, 4, 5, 12, 13}, odd = {2, 3, 10, 11, 6, 7, 14, 15};
  const I8 front = {0, 1, 2, 3, 8, 9, 10, 11}, back = {4, 5, 6, 7, 12, 13, 14, 15};
  F8 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = __builtin_shuffle(m[2 * i], m[2 * i + 1], lo);
    t[2 * i + 1] = __builtin_shuffle(m[2 * i], m[2 * i + 1], hi);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = __builtin_shuffle(t[4 * i], t[4 * i + 2], even);
    u[4 * i + 1] = __builtin_shuffle(t[4 * i], t[4 * i + 2], odd);
    u[4 * i + 2] = __builtin_shuffle(t[4 * i + 1], t[4 * i + 3], even);
    u[4 * i + 3] = __builtin_shuffle(t[4 * i + 1], t[4 * i + 3], odd);
  }
  for (int i = 0; i < 4; ++i) {
    m[i] = __builtin_shuffle(u[i], u[i + 4], front);
    m[i + 4] = __builtin_shuffle(u[i], u[i + 4], back);
  }
}

// Eight packed RGB pixels as two halves of sixteen bytes (pixels 0 to 3, then 4 to 7), so that
// each half sorts within itself. Reads 28 bytes from `p`.
inline U8x32 load_pixels(const std::uint8_t* p) {
  U8x32 px;
  std::memcpy(&px, p, 16);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&px) + 16, p + 12, 16);
  return px;
}

// One colour (0 red, 1 green, 2 blue) of such eight pixels, as floats.
inline F8 channel_lanes(U8x32 px, int colour) {
  constexpr std::uint8_t z = 32;  // a byte of the zero vector
  const U8x32 pick[3] = {
      {0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z, 16, z, z, z, 19, z, z, z, 22, z, z, z, 25, z, z, z},
      {1, z, z, z, 4, z, z, z, 7, z, z, z, 10, z, z, z, 17, z, z, z, 20, z, z, z, 23, z, z, z, 26, z, z, z},
      {2, z, z, z, 5, z, z, z, 8, z, z, z, 11, z, z, z, 18, z, z, z, 21, z, z, z, 24, z, z, z, 27, z, z, z}};
  const U8x32 bytes = __builtin_shuffle(px, U8x32{}, pick[colour]);
  I8 lanes;
  std::memcpy(&lanes, &bytes, sizeof lanes);
  return __builtin_convertvector(lanes, F8);
}

// One colour (0 red, 1 green, 2 blue) of eight BGRA pixels (32 bytes), as floats.
inline F8 bgra_channel_lanes(U8x32 px, int colour) {
  constexpr std::uint8_t z = 32;  // a byte of the zero vector
  const U8x32 pick[3] = {
      {2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z, 18, z, z, z, 22, z, z, z, 26, z, z, z, 30, z, z, z},
      {1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z, 17, z, z, z, 21, z, z, z, 25, z, z, z, 29, z, z, z},
      {0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z, z, z, 16, z, z, z, 20, z, z, z, 24, z, z, z, 28, z, z, z}};
  const U8x32 bytes = __builtin_shuffle(px, U8x32{}, pick[colour]);
  I8 lanes;
  std::memcpy(&lanes, &bytes, sizeof lanes);
  return __builtin_convertvector(lanes, F8);
}

}  // namespace talvoro::read::lanes
