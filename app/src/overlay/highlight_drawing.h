#pragma once
// The picture of a highlight: an orange glowing frame around a screen rectangle with an optional
// label capsule, and the sample of the --render-highlight mode.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace talvoro::overlay {

struct HighlightImage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // Per pixel red, green, blue (0..255) and alpha (0..1), straight alpha, rows top-down.
  std::vector<float> pixels;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
};

// The design sizes at a scale.
struct HighlightMetrics {
  std::int32_t margin;      // G, target to frame
  std::int32_t glow_room;   // P
  std::int32_t line;        // B
  double radius;            // r
  double blur;              // σ
  std::int32_t capsule_h;   // Hc
  std::int32_t gap;         // frame to capsule
  std::int32_t text_inset;  // from the capsule's left end
};
HighlightMetrics highlight_metrics(double scale);

HighlightImage draw_highlight(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                              std::optional<std::string_view> label, double scale);

// The image flattened onto mid grey as opaque 8-bit RGBA.
std::vector<std::uint8_t> flatten_on_grey(const HighlightImage& image);

// Draws the sample at the system DPI and writes the image file; a write failure is not reported.
void render_highlight_sample(const std::filesystem::path& path);

}  // namespace talvoro::overlay
