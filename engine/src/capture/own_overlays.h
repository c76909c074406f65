#pragma once
// The program's own overlays that screen captures see: while the share_overlays setting lets them
// into captures, what each one shows, so that the pictures the program reads for text and controls
// can leave them out while the screenshots it sends still show them.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "os/windows.h"

namespace talvoro::capture {

struct OverlayFootprint {
  os::WindowHandle window{};
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // the premultiplied picture as presented, rows packed
  std::uint8_t opacity = 255;      // the window's, over the whole picture
};

// How much of what lies below a pixel of the footprint still shows: 255 less the pixel's alpha
// at the window's opacity, as the screen composes a layered window.
inline unsigned see_through(const OverlayFootprint& f, std::size_t pixel) {
  return 255u - unsigned{f.bgra[pixel * 4 + 3]} * f.opacity / 255u;
}

// The display affinity given to an overlay at its creation: shared ones are tracked.
void note_overlay_affinity(os::WindowHandle window, bool shared);

// What a shared overlay now shows: its picture (blue, green, red, alpha, rows packed) at the
// window's opacity (255: as drawn). Other windows are ignored.
void note_overlay_picture(os::WindowHandle window, std::int32_t width, std::int32_t height,
                          std::span<const std::uint8_t> bgra, std::uint8_t opacity);

// The overlay is gone.
void forget_overlay(os::WindowHandle window);

// The shared overlays that have shown a picture, in no particular order.
std::vector<std::shared_ptr<const OverlayFootprint>> shared_overlays();

}  // namespace talvoro::capture
