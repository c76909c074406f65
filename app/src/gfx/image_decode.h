#pragma once
// Reading image files (PNG, JPEG, GIF, BMP and the other formats stb_image knows) into 8-bit RGBA.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace talvoro::gfx {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // rows top-down, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "OSError: cannot read PATH" for a file that cannot be read, "ValueError: ..." with the
// decoder's reason for one that is no picture it knows.
Result<RgbaImage> read_image_file(const std::filesystem::path& path);

// Width and height from the picture's header alone (PNG, JPEG and the rest), nothing decoded;
// none when the bytes begin no picture the decoder knows.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::span<const std::uint8_t> bytes);

// The samples per pixel and whether they are 16 bits, from the header alone; none as above.
struct PictureSamples {
  int channels = 4;
  bool sixteen_bit = false;
};
std::optional<PictureSamples> picture_samples(std::span<const std::uint8_t> bytes);

enum class PictureFormat : std::uint8_t { Png, Jpeg, Gif, Bmp, Webp };

// The format by the signature in the first bytes; none for any other data.
std::optional<PictureFormat> picture_format(std::span<const std::uint8_t> bytes);

// The picture (the first frame of an animation) in 8-bit RGBA by the decoder of the built-in
// formats (not WebP); the decoder's reason when it fails.
tl::expected<RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> bytes);

// Pixels as the decoder allocated them, released with it: a large picture is not copied once more.
class DecodedPixels {
 public:
  DecodedPixels(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);
  DecodedPixels(DecodedPixels&&) noexcept;
  DecodedPixels& operator=(DecodedPixels&&) noexcept;
  ~DecodedPixels();
  std::span<std::uint8_t> rgba() { return {pixels_, std::size_t{width_} * height_ * 4}; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::uint8_t* pixels_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
};

// As decode_rgba, without the copy into a vector.
tl::expected<DecodedPixels, std::string> decode_rgba_pixels(std::span<const std::uint8_t> bytes);

struct RgbImage {
  std::vector<std::uint8_t> rgb;  // rows top-down; alpha dropped, grey spread to three channels
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture in 8-bit red, green, blue; none when it does not decode.
std::optional<RgbImage> decode_rgb(std::span<const std::uint8_t> bytes);

}  // namespace talvoro::gfx
