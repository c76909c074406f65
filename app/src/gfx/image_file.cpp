/*
 * Encodes pixels as PNG, BMP, TGA or JPEG in memory with stb_image_write and writes the finished
 * bytes to disk. write_image_file checks sizes and extension, encodes into a string through
 * append_bytes and only then calls write_file_bytes, so a refused picture or a failed encoding
 * leaves an existing file untouched. encode_png collects its bytes the same way but returns them.
 */
#include "gfx/image_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "os/files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace talvoro::gfx {

namespace {

// The encoder may call this several times with consecutive parts, so each is appended; context is
// the caller's string.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = os::path_to_utf8(path.extension());
  // tolower needs an unsigned char value; a negative char from a UTF-8 name would be undefined
  // behaviour.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(Error::os("cannot create " + os::path_to_utf8(path)));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing flushes what is still buffered, so a full disk may show only at this point.
  if (!out) return fail(Error::os("cannot write " + os::path_to_utf8(path)));
  return {};
}

Result<void> write_image_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                              std::uint32_t width, std::uint32_t height) {
  // The width is bounded so that the PNG row length w * 4 fits an int. A buffer longer than the
  // picture needs is accepted.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF ||
      rgba.size() < std::size_t{width} * height * 4)
    return fail(Error::value("image: invalid picture size"));
  std::string ext = lower_extension(path);
  if (ext != ".png" && ext != ".bmp" && ext != ".tga" && ext != ".jpg" && ext != ".jpeg")
    return fail(Error::value("unknown picture file extension: " + os::path_to_utf8(path)));
  int w = static_cast<int>(width), h = static_cast<int>(height);
  std::string bytes;
  int ok = 0;
  if (ext == ".bmp")
    ok = stbi_write_bmp_to_func(append_bytes, &bytes, w, h, 4, rgba.data());
  else if (ext == ".tga")
    ok = stbi_write_tga_to_func(append_bytes, &bytes, w, h, 4, rgba.data());
  else if (ext == ".jpg" || ext == ".jpeg")
    ok = stbi_write_jpg_to_func(append_bytes, &bytes, w, h, 4, rgba.data(), 90);
  else
    ok = stbi_write_png_to_func(append_bytes, &bytes, w, h, 4, rgba.data(), w * 4);
  if (!ok) return fail(Error::runtime("image: encoding failed"));
  return write_file_bytes(path, bytes);
}

std::optional<std::string> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t channels) {
  // The width bound shrinks as channels grow: 4 channels allow 134217727 pixels a row, which keeps
  // w * channels within an int.
  if (width == 0 || height == 0 || channels < 1 || channels > 4 || width > 0x7FFFFFFF / 4 / channels ||
      height > 0x7FFFFFFF || pixels.size() < std::size_t{width} * height * channels)
    return std::nullopt;
  std::string bytes;
  const int w = static_cast<int>(width);
  if (!stbi_write_png_to_func(append_bytes, &bytes, w, static_cast<int>(height), static_cast<int>(channels),
                              pixels.data(), w * static_cast<int>(channels)))
    return std::nullopt;
  return bytes;
}

}  // namespace talvoro::gfx
