#pragma once
// Whether a box that contour analysis found holds a frame or a fill of its own, or only the strokes
// of a letter: the bowl of an "o", "a" or "в" and the stems of an "и" close into boxes of a check
// box's size, which are no controls.

#include <cstddef>
#include <cstdint>
#include <span>

#include "cv/boxes.h"

namespace talvoro::cv {

// `pixels`: BGRA rows packed, width x height; `box` in the picture's coordinates. A box is framed
// when each of its four sides, within a few pixels inside it, holds a straight line of ink along
// nearly all its length, and filled when its middle differs in colour from the ground around it.
bool framed_or_filled(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                      const Box& box);

}  // namespace talvoro::cv
