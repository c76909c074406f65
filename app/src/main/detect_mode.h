#pragma once
// The developer mode "--detect image [longest-side]": runs the UI-element detector once on an
// image file and prints one line about what it found.

#include <cstdint>
#include <string>
#include <vector>

#include "detector/detection.h"

namespace talvoro {

// "1920 boxes 7 in window 2 [(x, y), (x, y)]": the longest side, the number of boxes, and the
// centres of the boxes whose top-left corner lies in the window area (x 100 to 1020, y 100 to
// 660), sorted by x, then y.
std::string detect_line(std::uint64_t longest_side, const std::vector<detector::Detection>& boxes);

// Prints nothing when the detector is not available or the image cannot be read. Exit code 0.
int run_detect_mode(const std::vector<std::string>& all_args);

}  // namespace talvoro
