#pragma once
// The work of the `screenshot` tool: a JPEG of the screen, of a region, of a window's rectangle
// or of an element with a margin, cut from the latest capture frame, optionally with element ids
// drawn on it, scaled so that its longer side is at most max_side, and a caption that maps picture
// pixels back to the screen.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "capture/shared_capture.h"
#include "map/engine_state.h"

namespace talvoro::read {

// The margin on every side of an element asked for as a target.
inline constexpr std::int64_t kTargetMargin = 20;

// An element by its id, or the lookup's failure text.
using ElementLookup = std::function<tl::expected<map::LiveElement, std::string>(const std::string& id)>;

struct ScreenshotRequest {
  std::optional<std::string> region, window, target;
  std::int64_t max_side = 1280;
  bool annotate = false;
  std::int64_t quality = 70;
};

struct Screenshot {
  std::vector<std::uint8_t> jpeg;
  std::string caption;
};

// The scale that fits the longer side into max_side (at most 1), the new size, and the caption's
// right and bottom edges for a picture cut at (left, top).
struct ScaledSize {
  double scale = 1.0;
  std::uint32_t width = 0, height = 0;
};
ScaledSize scaled_size(std::uint32_t width, std::uint32_t height, std::int64_t max_side);
std::string screenshot_caption(std::int64_t left, std::int64_t top, const ScaledSize& size,
                               bool blocked_hidden);

// The failure is a text that begins with its kind.
tl::expected<Screenshot, std::string> screenshot_tool(map::Engine& engine, capture::SharedCapture& capture,
                                                      const ElementLookup& find_element,
                                                      ScreenshotRequest request);

}  // namespace talvoro::read
