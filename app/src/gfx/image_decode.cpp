/*
 * Turns encoded pictures into 8-bit pixels with stb_image and reads size, samples and format from
 * their headers. read_image_file loads a file and passes it to decode_rgba, which copies the
 * pixels into a vector. decode_rgba_pixels instead hands over the malloc'd block inside a
 * DecodedPixels, after first offering the bytes to decode_png16, which needs less memory for
 * 16-bit PNGs. The stb_image functions are static to this file, so the blocks are released here
 * too.
 */
#include "gfx/image_decode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "os/files.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace talvoro::gfx {

namespace {
int clamped_length(std::span<const std::uint8_t> bytes) {
  // stb_image takes lengths as int, so of a longer buffer only the first INT32_MAX bytes are seen.
  return static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint8_t paeth(int a, int b, int c) {
  // The PNG predictor: the neighbour nearest to a + b - c wins, ties going to a, then to b, an
  // order the format fixes. For a = 50, b = 60 and c = 52 the estimate is 58 and the distances are
  // 8, 2 and 6, so b is returned.
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

struct FreeBytes {
  void operator()(void* p) const { std::free(p); }
};

// A PNG of 16 bits per sample, not interlaced, decoded straight to 8-bit RGBA: each inflated row
// is unfiltered and written out at 8 bits over the rows already read, so that the picture is
// never held at both depths (the general decoder makes the whole 16-bit picture, then a copy at
// 8 bits). Grey pictures, whose 8-bit RGBA is larger than their rows, get a buffer of their own.
// None for any other PNG, which the general decoder takes.
std::optional<tl::expected<DecodedPixels, std::string>> decode_png16(std::span<const std::uint8_t> bytes) {
  using Failure = tl::unexpected<std::string>;
  constexpr std::size_t kSignature = 8;
  // The 25 bytes are the whole IHDR chunk: length 4, type 4, data 13 and checksum 4. ihdr points
  // at the length, so the width lies at offset 8 and the bit depth at 16.
  if (bytes.size() < kSignature + 25 || picture_format(bytes) != PictureFormat::Png) return std::nullopt;
  const std::uint8_t* ihdr = bytes.data() + kSignature;
  if (be32(ihdr) != 13 || std::string_view(reinterpret_cast<const char*>(ihdr + 4), 4) != "IHDR")
    return std::nullopt;
  const std::uint32_t w = be32(ihdr + 8), h = be32(ihdr + 12);
  const std::uint8_t depth = ihdr[16], colour = ihdr[17], interlace = ihdr[20];
  // Types 0, 2, 4 and 6 are grey, RGB, grey with alpha and RGBA. A palette picture gets 0 channels
  // and so goes to the general decoder.
  const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
  if (depth != 16 || channels == 0 || interlace != 0 || w == 0 || h == 0) return std::nullopt;
  // Inflated data has one filter byte before each row: an RGB row of 100 pixels is 600 bytes of
  // samples, 601 with its filter.
  const std::uint64_t row_bytes = std::uint64_t{w} * channels * 2;
  const std::uint64_t raw_bytes = (row_bytes + 1) * h;
  if (raw_bytes > INT32_MAX || std::uint64_t{w} * h * 4 > SIZE_MAX / 2) return std::nullopt;

  std::vector<std::uint8_t> compressed;
  std::optional<std::array<std::uint16_t, 3>> key;  // the colour that tRNS makes transparent
  for (std::size_t at = kSignature; at + 12 <= bytes.size();) {
    const std::uint32_t length = be32(bytes.data() + at);
    // The loop condition keeps this subtraction from wrapping. The chunk's data and checksum must
    // lie inside the buffer before the data is read.
    if (length > bytes.size() - at - 12) return Failure(std::string("Corrupt PNG"));
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    const std::uint8_t* data = bytes.data() + at + 8;
    // One zlib stream may be split over several IDAT chunks at any byte, so the parts are joined
    // before inflating.
    if (type == "IDAT") compressed.insert(compressed.end(), data, data + length);
    if (type == "tRNS" && colour == 0 && length >= 2) key = {std::uint16_t((data[0] << 8) | data[1]), 0, 0};
    if (type == "tRNS" && colour == 2 && length >= 6)
      key = {std::uint16_t((data[0] << 8) | data[1]), std::uint16_t((data[2] << 8) | data[3]),
             std::uint16_t((data[4] << 8) | data[5])};
    if (type == "IEND") break;
    at += std::size_t{length} + 12;
  }
  if (compressed.empty()) return Failure(std::string("no IDAT"));
  int raw_length = 0;
  std::unique_ptr<std::uint8_t, FreeBytes> raw(
      reinterpret_cast<std::uint8_t*>(stbi_zlib_decode_malloc_guesssize_headerflag(
          reinterpret_cast<const char*>(compressed.data()), clamped_length(compressed),
          static_cast<int>(raw_bytes), &raw_length, 1)));
  compressed = {};
  // Too few bytes is an error because the loop below reads every row in full; extra bytes are
  // ignored.
  if (!raw || static_cast<std::uint64_t>(raw_length) < raw_bytes) return Failure(std::string("Corrupt PNG"));
  const std::size_t out_bytes = std::size_t{w} * h * 4;
  // Row y at 8 bits ends before row y + 1 begins in the inflated data when a pixel has two
  // samples or more.
  const bool in_place = channels >= 2;
  std::unique_ptr<std::uint8_t, FreeBytes> own;
  // A grey row takes 2 bytes a pixel inflated but 4 as RGBA, so writing over it would destroy rows
  // not yet read.
  if (!in_place) {
    own.reset(static_cast<std::uint8_t*>(std::malloc(out_bytes)));
    if (!own) return Failure(std::string("Out of memory"));
  }
  std::uint8_t* out = in_place ? raw.get() : own.get();

  const std::size_t stride = static_cast<std::size_t>(row_bytes),
                    bpp = static_cast<std::size_t>(channels) * 2;
  std::vector<std::uint8_t> cur(stride), previous(stride, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = raw.get() + std::size_t{y} * (stride + 1);
    const std::uint8_t filter = row[0];
    // The row is copied out first because the 8-bit pixels written below can overlap it. In the
    // same way previous keeps the unfiltered row above, whose place in raw may already be
    // overwritten.
    std::copy(row + 1, row + 1 + stride, cur.begin());
    for (std::size_t i = 0; i < stride; ++i) {
      // a is the same byte of the pixel to the left, already unfiltered, so bytes must go left to
      // right; b is the byte above and c the one above left. Outside the picture they count as 0.
      // Sums wrap at 256, as the format requires: 200 + 100 gives 44.
      const int a = i >= bpp ? cur[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          cur[i] = static_cast<std::uint8_t>(cur[i] + a);
          break;
        case 2:
          cur[i] = static_cast<std::uint8_t>(cur[i] + b);
          break;
        case 3:
          cur[i] = static_cast<std::uint8_t>(cur[i] + ((a + b) >> 1));
          break;
        case 4:
          cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(a, b, c));
          break;
        default:
          return Failure(std::string("invalid filter"));
      }
    }
    std::uint8_t* o = out + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, o += 4) {
      const std::uint8_t* s = cur.data() + std::size_t{x} * bpp;
      // Samples are big-endian, so the first byte of each pair serves as the 8-bit value. The
      // transparent colour is compared on all 16 bits: 0x1234 and 0x1235 both become 0x12, but
      // only an exact match gets alpha 0.
      auto sample = [s](int k) { return static_cast<std::uint16_t>((s[2 * k] << 8) | s[2 * k + 1]); };
      switch (colour) {
        case 0:
          o[0] = o[1] = o[2] = s[0];
          o[3] = key && sample(0) == (*key)[0] ? 0 : 255;
          break;
        case 4:
          o[0] = o[1] = o[2] = s[0];
          o[3] = s[2];
          break;
        case 2:
          o[0] = s[0], o[1] = s[2], o[2] = s[4];
          o[3] = key && sample(0) == (*key)[0] && sample(1) == (*key)[1] && sample(2) == (*key)[2] ? 0 : 255;
          break;
        default:
          o[0] = s[0], o[1] = s[2], o[2] = s[4], o[3] = s[6];
          break;
      }
    }
    std::swap(cur, previous);
  }
  if (!in_place) return DecodedPixels(own.release(), w, h);
  // Shrinking keeps the block where it is.
  std::uint8_t* kept = static_cast<std::uint8_t*>(std::realloc(raw.get(), out_bytes));
  // After a successful realloc the old pointer must not be freed, so raw lets go of it. If realloc
  // fails, the larger block is still valid and is handed over instead.
  if (kept) (void)raw.release();
  return DecodedPixels(kept ? kept : raw.release(), w, h);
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

std::optional<PictureSamples> picture_samples(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), clamped_length(bytes), &w, &h, &channels) == 0) return std::nullopt;
  return PictureSamples{channels, stbi_is_16_bit_from_memory(bytes.data(), clamped_length(bytes)) != 0};
}

std::optional<PictureFormat> picture_format(std::span<const std::uint8_t> bytes) {
  // Signatures are compared as unsigned bytes: where char is signed, 0x89 would be -119 and never
  // equal 137.
  auto starts = [&](std::string_view sig, std::size_t at = 0) {
    return bytes.size() >= at + sig.size() &&
           std::equal(sig.begin(), sig.end(), bytes.begin() + at,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (starts("\xff\xd8\xff")) return PictureFormat::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return PictureFormat::Gif;
  if (starts("BM")) return PictureFormat::Bmp;
  // Bytes 4 to 7 of a RIFF file hold a length, so the second mark is looked for at 8.
  if (starts("RIFF") && starts("WEBP", 8)) return PictureFormat::Webp;
  return std::nullopt;
}

DecodedPixels::DecodedPixels(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height)
    : pixels_(pixels), width_(width), height_(height) {}
// The source is left with a null pointer so that its destructor frees nothing. It keeps its width
// and height, so its rgba() must not be used afterwards.
DecodedPixels::DecodedPixels(DecodedPixels&& o) noexcept
    : pixels_(std::exchange(o.pixels_, nullptr)), width_(o.width_), height_(o.height_) {}
DecodedPixels& DecodedPixels::operator=(DecodedPixels&& o) noexcept {
  // Without this test a self-move would free the pixels and then keep the dangling pointer.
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
  // The test is on the optional, not on the result inside it: a PNG that decode_png16 took but
  // could not decode returns its error here and is not tried again below.
  if (auto deep = decode_png16(bytes)) return std::move(*deep);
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
  // Asking for 3 channels makes each row width × 3 bytes without padding, whatever the file holds.
  // The decoder's reason for a failure is not passed on.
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
