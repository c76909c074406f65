#pragma once
// The picture of the status pill: body, state border, animated state icon with the mark, caption,
// detail and hint; and the sample sheet of the --render-pill mode.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "overlay/overlay_paint.h"
#include "gfx/raster.h"

namespace talvoro::presence {

inline constexpr std::uint32_t kPillWidth = 340;
inline constexpr std::uint32_t kPillHeight = 64;

overlay::Rgb pill_state_colour(std::string_view state);
// The hint at the right end ("" for none), already translated.
std::string pill_hint(std::string_view state, bool hovered);
// The border is wider and opaque while hovered, and blinks for "ask".
bool pill_emphasised(std::string_view state, bool hovered, double t);

// None when the size is zero or too large.
std::optional<gfx::Pixmap> draw_pill(std::string_view state, std::string_view caption,
                                     std::optional<std::string_view> detail, bool hovered, double t,
                                     float scale, std::uint32_t width, std::uint32_t height);

// The five sample pills on a light sheet at the system DPI, as opaque 8-bit RGBA.
struct PillSheet {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
PillSheet pill_samples_sheet(float scale);

// Draws the samples and writes the image file; a write failure is not reported.
void render_pill_samples(const std::filesystem::path& path);

}  // namespace talvoro::presence
