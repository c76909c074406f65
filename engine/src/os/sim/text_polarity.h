#pragma once
// Windows' own OCR reads light text on a dark ground as well as dark on light; Tesseract reads a
// picture in one polarity, so light words on dark buttons beside dark words on light panels lose
// one of the two. Before Tesseract reads a picture, every region of text is turned so that its
// text is dark on a light ground.

#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::os::sim {

// The grey picture (one byte per pixel, rows packed) with each region of edges whose ground is
// darker than its marks inverted, a region inside another deciding for its own pixels, and dark
// ground outside them inverted too.
std::vector<std::uint8_t> dark_text_gray(std::span<const std::uint8_t> gray, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace talvoro::os::sim
