#pragma once
// The engine status object: the capture service and the screen map at this moment.

#include <nlohmann/json.hpp>

#include "map/engine_state.h"

namespace talvoro::map {

// Keys in a fixed order: capture{…}, scans, auto_scans, map_seq, elements, last_scan_ms, ocr,
// source, vision_ms, detector, impl.
nlohmann::ordered_json engine_status_json(Engine& engine);

// The changing regions of the last second as [left, top, right, bottom], at most 6, largest first.
nlohmann::ordered_json changing_regions(const CaptureFigures& figures, os::SteadyTime now);

}  // namespace talvoro::map
