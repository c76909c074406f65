#pragma once
// The current map, its ids and its history of snapshots: what a commit writes and the change
// report reads. Callers hold the engine-state lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "map/records.h"

namespace talvoro::map {

inline constexpr std::size_t kHistorySnapshots = 64;
inline constexpr std::size_t kElementKeyPruneAt = 20'000;

struct MapHistory {
  std::vector<WindowRecord> windows;                                   // screen z-order, topmost first
  SharedMapElements elements = std::make_shared<const MapElements>();  // map order
  std::uint64_t seq = 0;
  std::deque<MapSnapshot> history;                           // oldest first
  std::unordered_map<std::string, std::string> element_ids;  // element key -> id
  std::unordered_map<WindowHandle, std::uint64_t> element_counters;
};

// Gives a window its id ("w" and a number), the same one everywhere for the life of the process.
using WindowIdFor = std::function<std::string(WindowHandle)>;
// Looks a window's id up without giving a new one; empty when it has none.
using WindowIdLookup = std::function<std::string(WindowHandle)>;

// Replaces the map with a scan's windows and elements; returns the element ids in input order.
// A new snapshot (and seq) is added only when something the agent sees changed. The UI Automation
// ids of `unread` windows (not read this time) survive the pruning of the key table.
std::vector<std::string> commit_scan(MapHistory& state, std::vector<ScannedWindow> windows,
                                     std::vector<ScannedElement> elements, WindowHandle fg,
                                     const WindowIdFor& window_id_for, const WindowIdLookup& window_id_of,
                                     const std::unordered_set<WindowHandle>& unread = {});

// The MapChanges JSON text ({"added":[…],"removed":[[id,role,name],…],"changed":[…]}) between
// the snapshot numbered `seq` and the newest; nothing when no kept snapshot has that number.
std::optional<std::string> changes_since(const MapHistory& state, std::uint64_t seq);

// Elements of the given source, role and name whose centre lies within `max_distance`
// (Manhattan) of the point, in map order.
std::vector<const ElementRecord*> find_element_near(const std::vector<ElementRecord>& elements,
                                                    std::string_view source, std::string_view role,
                                                    std::string_view name, std::int64_t x, std::int64_t y,
                                                    double max_distance);

}  // namespace talvoro::map
