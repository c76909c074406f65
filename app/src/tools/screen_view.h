#pragma once
// What `screen` shows: the changes since a map, a filtered map, or the overview of the windows
// around the one in front.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "map/records.h"

namespace talvoro::tools {

enum class ScreenView { Changes, FilteredMap, Overview };

struct ViewRequest {
  std::optional<std::int64_t> since;
  bool has_query = false;
  bool has_window = false;
  bool has_region = false;
  bool all_windows = false;
};

// The first view that applies. A changes view that finds no report falls through to the
// filtered map (filtered_view_after_changes).
ScreenView choose_screen_view(const ViewRequest& request);

inline constexpr std::size_t kOverviewOtherWindows = 15;
inline constexpr double kSmallWindowShare = 0.4;
inline constexpr int kOwnerLevels = 3;

// What the overview reads of the engine state, all under its lock.
struct OverviewScene {
  std::string header;                                                        // the map's header line
  const std::vector<map::ListedWindow>& seen_windows;                        // the last scan's, z-order
  const std::unordered_map<map::WindowHandle, std::size_t>& element_counts;  // of the last scan
  const std::unordered_set<map::WindowHandle>& read_windows;                 // the last scan read these
  const std::unordered_set<map::WindowHandle>& kept;                         // windows kept in the map
  const std::vector<map::WindowRecord>& map_windows;                         // the current map, to render
  const std::vector<map::ElementRecord>& map_elements;
  map::WindowHandle foreground = 0;  // of the last scan
  map::WindowHandle acted = 0;
  std::int64_t screen_width = 0;
  std::int64_t screen_height = 0;
  std::function<map::WindowHandle(map::WindowHandle)> owner_of;  // GW_OWNER; 0 for none
};

// The foreground window and the ones that matter to it in full, the rest as one line each.
std::string render_overview(const OverviewScene& scene, const std::string& filter, std::size_t limit);

}  // namespace talvoro::tools
