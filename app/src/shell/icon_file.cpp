#include "shell/icon_file.h"

#include <system_error>

#include "os/files.h"
#include "gfx/icons.h"
#include "gfx/image_file.h"

namespace talvoro::shell {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One image: a BITMAPINFOHEADER of double height, colour rows bottom-up in BGRA, then a zero mask.
std::string icon_image(std::uint32_t size) {
  std::vector<std::uint8_t> rgba = gfx::icon_bitmap(size, "active");
  std::uint32_t mask_row = (size + 31) / 32 * 4;
  std::string out;
  put32(out, 40);
  put32(out, size);
  put32(out, size * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, (mask_row + 4 * size) * size);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (std::uint32_t row = size; row-- > 0;) {
    const std::uint8_t* p = &rgba[std::size_t{row} * size * 4];
    for (std::uint32_t x = 0; x < size; ++x, p += 4) {
      out.push_back(static_cast<char>(p[2]));
      out.push_back(static_cast<char>(p[1]));
      out.push_back(static_cast<char>(p[0]));
      out.push_back(static_cast<char>(p[3]));
    }
  }
  out.append(std::size_t{mask_row} * size, '\0');
  return out;
}

}  // namespace

std::string icon_file_bytes() {
  constexpr std::uint32_t count = std::size(kIconSizes);
  std::string header, images;
  put16(header, 0);
  put16(header, 1);
  put16(header, count);
  std::uint32_t offset = 6 + 16 * count;
  for (std::uint32_t size : kIconSizes) {
    std::string image = icon_image(size);
    auto side = static_cast<char>(size >= 256 ? 0 : size);
    header.push_back(side);
    header.push_back(side);
    header.push_back(0);
    header.push_back(0);
    put16(header, 1);
    put16(header, 32);
    put32(header, static_cast<std::uint32_t>(image.size()));
    put32(header, offset);
    offset += static_cast<std::uint32_t>(image.size());
    images += image;
  }
  return header + images;
}

Result<void> write_icon_file(const std::filesystem::path& path) {
  std::string bytes = icon_file_bytes();
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
      return fail(Error::os("cannot create " + os::path_to_utf8(path.parent_path()) + ": " + ec.message()));
  }
  return gfx::write_file_bytes(path, bytes);
}

}  // namespace talvoro::shell
