#pragma once
// One run of the detector over a picture: the input tensor, the run, the decoding of the output,
// the score threshold, overlap suppression and the mapping back to the caller's pixels.

#include <cstdint>
#include <span>
#include <vector>

#include "detector/detection.h"
#include "detector/detector.h"

namespace talvoro::detector {

// The side of the mosaic canvas, whatever `max_side` says.
inline constexpr std::uint64_t kMosaicSide = 1024;

// `pixels`: BGRA rows packed, at least width x height x 4 bytes. The picture is reduced so that
// its longer side is at most `max_side` (1024 with `mosaic`) and padded on the right and at the
// bottom to a multiple of 32 (to 1024 x 1024 with `mosaic`). Boxes come back highest score first,
// with the origin added. Never fails: every failure gives an empty list.
std::vector<Detection> detect_elements(Detector& detector, std::span<const std::uint8_t> pixels,
                                       std::uint64_t width, std::uint64_t height, std::int64_t origin_x,
                                       std::int64_t origin_y, std::uint64_t max_side, bool mosaic);

}  // namespace talvoro::detector
