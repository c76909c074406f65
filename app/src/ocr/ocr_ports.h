#pragma once
// The screen map's OCR: the mode, the engines' availability and label, and OCR of frame areas,
// handed to the engine before it starts.

#include "map/ports.h"

namespace talvoro::ocr {

// Blocked applications' windows are painted black in every area before it is read. The ports
// object must outlive every scan (the process-wide engine's does).
void install_ocr_ports(map::MapPorts& ports);

}  // namespace talvoro::ocr
