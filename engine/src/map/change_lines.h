#pragma once
// The lines of a change report for one window or for all: "+ " added, "- " gone, "~ " changed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "map/records.h"

namespace talvoro::map {

std::vector<std::string> diff_window_lines(const std::vector<const ElementRecord*>& added);

std::vector<std::string> diff_removed_lines(const std::vector<RemovedEntry>& removed);

struct MoveLookups {
  // The compared fields of the map `since`, from the scan context's element history; null when
  // that map is no longer kept.
  const MapElements* old_fields = nullptr;
  std::function<std::string(WindowHandle)> window_id;
  std::function<std::string(WindowHandle)> window_title;
};

// Elements that only moved are summarised per window when five or more of one window did.
std::vector<std::string> diff_window_moves(const std::vector<ListedWindow>& windows,
                                           const std::vector<const ElementRecord*>& changed,
                                           const MoveLookups& lookups);

}  // namespace talvoro::map
