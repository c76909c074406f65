#pragma once
// The body of the map text the agent reads: window lines and element lines, as short as they can be.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/records.h"

namespace talvoro::map {

struct MapTextArgs {
  std::string filter = "all";  // "interactive" keeps controls, containers and OCR text
  std::optional<std::string> query;
  std::optional<std::string> window;  // a window id or part of a title
  std::optional<MapRect> region;      // keeps elements whose centre lies inside, edges included
  std::size_t limit = 0;
};

std::string map_window_line(const WindowRecord& window);

// `query` is already lower-cased.
bool query_matches(std::string_view query, const ElementRecord& element);

// Lines joined by "\n"; empty when no line was made.
std::string render_map_text(const std::vector<WindowRecord>& windows,
                            const std::vector<ElementRecord>& elements, const MapTextArgs& args);

}  // namespace talvoro::map
