#pragma once
// Pixel sizes of the pictures in a finished tool result, for the activity record's estimate.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvoro::tools {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Reads width and height from a PNG, JPEG, GIF, BMP or WebP header without decoding pixels.
std::optional<PictureSize> picture_header_size(std::span<const std::uint8_t> bytes);

// In item order, the size of each image item whose header can be read; other items give nothing.
std::vector<PictureSize> image_item_sizes(const nlohmann::ordered_json& content);

}  // namespace talvoro::tools
