#include "whisper/log10_block.h"

#include <cmath>

namespace talvoro::whisper {

// Built with the flags that let the compiler call the vector logarithm (see the engine's build):
// the callers hand only positive finite values, for which it is within an ulp of log10f.
void log10_in_place(std::span<float> values) {
  float* v = values.data();
  const std::size_t n = values.size();
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) v[i] = std::log10(v[i]);
}

}  // namespace talvoro::whisper
