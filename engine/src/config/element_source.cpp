/*
 * Keeps three independent switches in atomics, so any thread reads them without a lock, while each
 * setter swaps in the new value and reports a difference.
 */
#include "config/element_source.h"

#include <atomic>

namespace talvoro {

namespace {
std::atomic<bool> vision_only_flag{false};
std::atomic<bool> hybrid_flag{false};
std::atomic<bool> detector_flag{false};
}  // namespace

bool set_element_source(std::string_view name) {
  const bool vision = name == "vision";
  return vision_only_flag.exchange(vision) != vision;
}

bool vision_only() {
  return vision_only_flag.load();
}

bool hybrid_enabled() {
  return hybrid_flag.load();
}

bool detector_enabled() {
  return detector_flag.load();
}

bool set_pixel_vision_flags(bool hybrid, bool detector) {
  bool changed = hybrid_flag.exchange(hybrid) != hybrid;
  // The exchange stands left of || so that it still runs when the first flag has already changed.
  changed = (detector_flag.exchange(detector) != detector) || changed;
  return changed;
}

}  // namespace talvoro
