#include "map/element_source.h"

#include <atomic>

namespace talvoro {

namespace {
std::atomic<bool> vision_only_flag{false};
}

bool set_element_source(std::string_view name) {
  const bool vision = name == "vision";
  return vision_only_flag.exchange(vision) != vision;
}

bool vision_only() {
  return vision_only_flag.load();
}

}  // namespace talvoro
