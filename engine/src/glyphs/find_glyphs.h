#pragma once
// Reads a short label (one to four capital Latin letters or digits on a plain background) from a
// small picture by matching the shapes of its characters with the built-in templates.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talvoro::glyphs {

// `pixels`: BGRA rows packed. The characters from left to right, or the empty text when any
// part of the label is not recognised (a label is never returned in part) or the buffer is
// shorter than the picture.
std::string find_glyphs(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height);

}  // namespace talvoro::glyphs
