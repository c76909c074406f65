#pragma once
// The elements that dropped out of a window's element list in the last 30 s, so that one that
// comes back can be given its old key, and with it its old id in the map.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compose/vision_element.h"
#include "os/clock.h"

namespace talvoro::compose {

inline constexpr std::chrono::seconds kGoneLifetime{30};
inline constexpr std::size_t kGoneLimit = 600;

struct GoneElement {
  VisionElement element;
  os::SteadyTime time{};  // the pass that first missed it
};

using GoneElements = std::unordered_map<std::string, GoneElement>;

// The elements of the store whose key is not in `keys`, oldest first.
std::vector<const VisionElement*> gone_candidates_not_in(const GoneElements& gone,
                                                         const std::unordered_set<std::string>& keys);

// Remembers the previous elements whose key is not among the final keys, forgets the entries that
// are back or older than 30 s, and keeps the newest 600.
void update_gone_elements(GoneElements& gone, const std::vector<VisionElement>& previous,
                          const std::vector<VisionElement>& current);

}  // namespace talvoro::compose
