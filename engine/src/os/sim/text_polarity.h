#pragma once
// Windows' own OCR reads light text on a dark ground as well as dark on light, on a filled button
// as well as on the window around it; Tesseract reads a picture in one polarity, so light words on
// a blue button in a dark window, or dark words on a light one, lose out. Before Tesseract reads a
// picture, every mark is drawn by how far it stands from the ground it lies on: dark on white.

#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::os::sim {

// The grey picture (one byte per pixel, rows packed) redrawn: every ground (a stretch of even grey
// wide enough not to be a letter's stroke) white, and every patch of other pixels drawn by how far
// each stands from the ground the patch lies on, its strongest mark black; marks too faint to read,
// and thin lines longer than a letter's stroke (frames, rules), left white.
std::vector<std::uint8_t> dark_text_gray(std::span<const std::uint8_t> gray, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace talvoro::os::sim
