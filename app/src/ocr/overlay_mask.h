#pragma once
// The program's own overlays (the pill, the highlight frames, the answer panel) are left out of
// every picture that is read for text or controls: while the share_overlays setting lets captures
// see them, what they tint is taken back to what lies below, and what they cover is painted with
// the colours around it, so that neither their words nor their edges reach the map. Screenshots
// sent to the agent keep them.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/own_overlays.h"
#include "map/engine_state.h"

namespace talvoro::read {

struct PlacedOverlay {
  map::MapRect rect;  // on screen
  std::shared_ptr<const capture::OverlayFootprint> footprint;
};

// The shared overlays now visible, where they are on screen.
std::vector<PlacedOverlay> placed_overlays();

// Takes the overlays out of a picture (3 or 4 bytes per pixel; a fourth byte is left alone) whose
// top-left pixel is at the origin on screen. A pixel through which at least a quarter of what lies
// below shows gets that back from the blend; the others are painted over: a covered run of a row
// takes the colours of the nearest pixels left and right of it, blended along it (one side alone
// at the picture's edge), and a row covered whole takes the nearest row that is not. True when
// any pixel was under an overlay.
bool paint_out_overlays(std::span<std::uint8_t> pixels, int bytes_per_pixel, std::uint32_t width,
                        std::uint32_t height, std::int64_t origin_x, std::int64_t origin_y,
                        const std::vector<PlacedOverlay>& overlays);

// What every picture read by OCR or the pixel pass goes through: the windows of blocked
// applications painted black, then the program's own overlays painted out.
void hide_for_reading(const map::MapPorts& ports, std::span<std::uint8_t> pixels, int bytes_per_pixel,
                      std::uint32_t width, std::uint32_t height, std::int64_t origin_x,
                      std::int64_t origin_y);

}  // namespace talvoro::read
