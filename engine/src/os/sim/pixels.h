#pragma once
// What a stand-in window looks like, so that the capture sees real pixels: a fill and drawings
// on top of it. Moving, raising or repainting a window changes the composed desktop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "os/windows.h"

namespace talvoro::os::sim {

// Colours are 0xRRGGBB.
inline constexpr std::uint32_t kWindowFill = 0xFFFFFF;
inline constexpr std::uint32_t kDesktopBackground = 0x1F4E79;

struct SimImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgra;  // width x height x 4, rows top to bottom
};

// One drawing in window coordinates (0, 0 is the window's top-left corner): a filled rectangle,
// or an image whose top-left corner sits at the rectangle's and which the rectangle clips.
struct SimPaint {
  Rect rect;
  std::uint32_t color = 0;
  std::shared_ptr<const SimImage> image;
  bool operator==(const SimPaint&) const = default;
};

struct SimPixels {
  std::optional<std::uint32_t> fill;  // none: white for a top-level window, see-through for a child
  std::vector<SimPaint> paints;       // drawn in order over the fill
  bool operator==(const SimPixels&) const = default;
};

// The scene keys of one window: "fill" ("#rrggbb") and "paint", a list of
// {"rect": [l, t, r, b], "color": "#rrggbb"} or {"rect": [...], "image": "file.png"}.
// An error is (where in the document, what is wrong).
tl::expected<SimPixels, std::pair<std::string, std::string>> read_sim_pixels(const nlohmann::json& window,
                                                                             const std::string& where);

}  // namespace talvoro::os::sim
