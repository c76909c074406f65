#pragma once
// How well a small picture (a remembered icon) appears anywhere inside a larger one: the best
// zero-mean normalised cross-correlation of the three colour channels over all positions.

#include <cstddef>
#include <cstdint>
#include <span>

namespace talvoro::cv {

// Both pictures 3 bytes per pixel, rows packed. -1.0 when the template does not fit or a buffer
// does not match its size; 1.0 for a flat template; else the best score in -1.0..1.0.
double match_template(std::span<const std::uint8_t> picture, std::size_t picture_height,
                      std::size_t picture_width, std::span<const std::uint8_t> templ,
                      std::size_t template_height, std::size_t template_width);

}  // namespace talvoro::cv
