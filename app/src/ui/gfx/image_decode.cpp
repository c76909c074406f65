#include "ui/gfx/image_decode.h"

#include <utility>

#include <algorithm>
#include <string>
#include <string_view>

#include "os/files.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace talvoro::gfx {

namespace {
int clamped_length(std::span<const std::uint8_t> bytes) {
  return static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
}
}  // namespace

Result<RgbaImage> read_image_file(const std::filesystem::path& path) {
  // A folder opens as a stream on Linux and throws on the first read; read_file_bytes answers.
  os::FileResult<std::string> read = os::read_file_bytes(path);
  if (!read) return fail(Error::os("cannot read " + os::path_to_utf8(path)));
  const std::string& bytes = *read;
  auto image = decode_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!image) return fail(Error::value(os::path_to_utf8(path) + ": " + image.error()));
  return std::move(*image);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), clamped_length(bytes), &w, &h, &channels) == 0 || w <= 0 || h <= 0)
    return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(w),
                                                 static_cast<std::uint32_t>(h)};
}

std::optional<PictureFormat> picture_format(std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::string_view sig, std::size_t at = 0) {
    return bytes.size() >= at + sig.size() &&
           std::equal(sig.begin(), sig.end(), bytes.begin() + at,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (starts("\xff\xd8\xff")) return PictureFormat::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return PictureFormat::Gif;
  if (starts("BM")) return PictureFormat::Bmp;
  if (starts("RIFF") && starts("WEBP", 8)) return PictureFormat::Webp;
  return std::nullopt;
}

DecodedPixels::DecodedPixels(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height)
    : pixels_(pixels), width_(width), height_(height) {}
DecodedPixels::DecodedPixels(DecodedPixels&& o) noexcept
    : pixels_(std::exchange(o.pixels_, nullptr)), width_(o.width_), height_(o.height_) {}
DecodedPixels& DecodedPixels::operator=(DecodedPixels&& o) noexcept {
  if (this != &o) {
    if (pixels_) stbi_image_free(pixels_);
    pixels_ = std::exchange(o.pixels_, nullptr);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}
DecodedPixels::~DecodedPixels() {
  if (pixels_) stbi_image_free(pixels_);
}

tl::expected<DecodedPixels, std::string> decode_rgba_pixels(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), clamped_length(bytes), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    const char* why = stbi_failure_reason();
    return tl::unexpected(std::string(why != nullptr && *why != '\0' ? why : "cannot decode the picture"));
  }
  return DecodedPixels(pixels, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

tl::expected<RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), clamped_length(bytes), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    const char* why = stbi_failure_reason();
    return tl::unexpected(std::string(why != nullptr && *why != '\0' ? why : "cannot decode the picture"));
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return image;
}

std::optional<RgbImage> decode_rgb(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), clamped_length(bytes), &w, &h, &channels, 3);
  if (pixels == nullptr) return std::nullopt;
  RgbImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  stbi_image_free(pixels);
  return image;
}

}  // namespace talvoro::gfx
