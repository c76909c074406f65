#pragma once
// The window's pages and the status panel drawn without a window into a picture file, by the same
// code that draws the live windows, at scale 2.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/loop/ui_event.h"

namespace talvoro::ui {

// What one kind draws: the panel, or the window at a page, and the picture's device size.
struct RenderTarget {
  bool panel = false;
  Page page = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "panel" is the panel (720 x 744); any other kind the window, 2,080 wide and twice the logical
// height high: `render_height` (TALVORO_RENDER_H) when it is a number, else 700. "activity",
// "map", "connect" and "settings" choose their page, anything else the Overview.
RenderTarget render_target(std::string_view kind, const std::optional<std::string>& render_height);

// Draws three frames of the target and writes the picture in the format its extension names.
// Nothing is reported: an unknown extension, a file that cannot be made or a picture too large
// to hold writes nothing.
void render_ui_image(std::string_view kind, const std::string& path, bool dark);

}  // namespace talvoro::ui
