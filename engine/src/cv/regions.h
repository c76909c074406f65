#pragma once
// Classic region finding: framed rectangles ("box"), square check boxes with their ticked state
// ("check") and compact icon-like shapes ("icon") found from edges, without any model.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talvoro::cv {

inline constexpr std::string_view kRegionBox = "box";
inline constexpr std::string_view kRegionCheck = "check";
inline constexpr std::string_view kRegionIcon = "icon";

struct CvRegion {
  std::string_view kind;  // one of the three literals above
  std::int64_t x1 = 0;    // left and top inclusive, right and bottom exclusive
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  bool checked = false;  // only a "check" judged ticked
  bool operator==(const CvRegion&) const = default;
};

// `pixels`: BGRA rows packed, at least width x height x 4 bytes. Regions come back with the
// origin added, smallest first. Empty for a picture narrower or lower than 8 pixels; none when
// the picture holds too many borders to classify, and empty too for a buffer shorter than the
// picture. `scale` is the DPI scale (dpi / 96).
std::optional<std::vector<CvRegion>> find_regions(std::span<const std::uint8_t> pixels, std::size_t width,
                                                  std::size_t height, std::int64_t origin_x,
                                                  std::int64_t origin_y, double scale);

// Blue, green, red of one pixel.
using ColorSample = std::array<std::uint32_t, 3>;

// Per-channel medians (the mean of the two middle values for an even count). `samples` is not empty.
std::array<double, 3> median_color(std::span<const ColorSample> samples);

}  // namespace talvoro::cv
