#pragma once
// IEEE 754's total order of floats as an integer order: negative NaN, -inf … -0, +0 … +inf, NaN.

#include <bit>
#include <cstdint>
#include <limits>

namespace talvoro::whisper {

inline std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

}  // namespace talvoro::whisper
