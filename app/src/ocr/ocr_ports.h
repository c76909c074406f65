#pragma once
// The screen map's OCR: the mode, the engines' availability and label, and OCR of frame areas,
// handed to the engine before it starts.

#include <vector>

#include "map/ports.h"
#include "ocrtext/ocr_lines.h"

namespace talvoro::ocr {

// Blocked applications' windows are painted black in every area before it is read. The ports
// object must outlive every scan (the process-wide engine's does).
void install_ocr_ports(map::MapPorts& ports);

// The map's lines as OCR lines, for the context of a reading.
std::vector<ocrtext::OcrLine> ocr_lines_of(const std::vector<map::OcrTextLine>& lines);

}  // namespace talvoro::ocr
