#pragma once
// Border following after Suzuki and Abe on a binary map (non-zero is foreground, 8-connected),
// reduced to what region finding reads: the bounding box of every outer and hole border.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cv/edges.h"

namespace talvoro::cv {

// Inclusive pixel bounds of one border.
struct BorderBounds {
  std::int32_t min_x = 0;
  std::int32_t min_y = 0;
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;
};

// Every border in the order the raster scan starts them; none as soon as there are more than
// `limit`. The frame around the map is background. The tracer marks the map's foreground cells
// in place (they stay non-zero, background stays 0).
std::optional<std::vector<BorderBounds>> trace_borders(FramedMap& map, std::size_t width, std::size_t height,
                                                       double limit);

}  // namespace talvoro::cv
