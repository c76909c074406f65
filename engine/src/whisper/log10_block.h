#pragma once
// log10 over a block of positive finite floats, in vector registers where the C library has a
// vector logarithm (glibc's); elsewhere one value at a time.

#include <span>

namespace talvoro::whisper {

void log10_in_place(std::span<float> values);

}  // namespace talvoro::whisper
