#pragma once
// The screen map's pixel vision: the pixel pass and the icon labels, handed to the engine before it
// starts.

#include <memory>

#include "capture/shared_capture.h"
#include "map/ports.h"
#include "vision/pixel_pass.h"

namespace talvoro::vision {

// The pass record, the pixel pass and the icon labels over one capture service, reading with
// `tools` (which must outlive every scan). Crops of the desktop frame hide the blocked
// applications' windows as the ports see them; the ports object must outlive every scan too.
void install_vision_ports(map::MapPorts& ports, std::shared_ptr<capture::SharedCapture> capture,
                          const PixelPassTools& tools);
// The process's capture service and tools. The ports object must outlive every scan (the
// process-wide engine's does).
void install_vision_ports(map::MapPorts& ports);

}  // namespace talvoro::vision
