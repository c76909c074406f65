#include "catalogue/image_sizes.h"

#include <cstring>
#include <string>

#include "base/base64.h"

namespace talvoro::tools {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be16(Bytes b, std::size_t at) {
  return (b[at] << 8) | b[at + 1];
}
std::uint32_t be32(Bytes b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::uint32_t le16(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t le24(Bytes b, std::size_t at) {
  return le16(b, at) | (b[at + 2] << 16);
}
std::uint32_t le32(Bytes b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

bool starts_with(Bytes b, std::string_view sig, std::size_t at = 0) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

std::optional<PictureSize> jpeg_size(Bytes b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    std::uint32_t len = be16(b, i + 2);
    if (len < 2) return std::nullopt;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > b.size()) return std::nullopt;
      return PictureSize{be16(b, i + 7), be16(b, i + 5)};
    }
    i += 2 + len;
  }
  return std::nullopt;
}

std::optional<PictureSize> webp_size(Bytes b) {
  if (starts_with(b, "VP8 ", 12) && b.size() >= 30)
    return PictureSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  if (starts_with(b, "VP8L", 12) && b.size() >= 25) {
    std::uint32_t v = le32(b, 21);
    return PictureSize{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1};
  }
  if (starts_with(b, "VP8X", 12) && b.size() >= 30) return PictureSize{le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> picture_header_size(Bytes b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) {
    if (b.size() < 24 || !starts_with(b, "IHDR", 12)) return std::nullopt;
    return PictureSize{be32(b, 16), be32(b, 20)};
  }
  if (starts_with(b, "\xFF\xD8")) return jpeg_size(b);
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) {
    if (b.size() < 10) return std::nullopt;
    return PictureSize{le16(b, 6), le16(b, 8)};
  }
  if (starts_with(b, "BM")) {
    if (b.size() < 26) return std::nullopt;
    auto h = static_cast<std::int32_t>(le32(b, 22));  // negative for top-down rows
    return PictureSize{le32(b, 18), static_cast<std::uint32_t>(h < 0 ? -static_cast<std::int64_t>(h) : h)};
  }
  if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return webp_size(b);
  return std::nullopt;
}

std::vector<PictureSize> image_item_sizes(const nlohmann::ordered_json& content) {
  constexpr std::size_t kHeaderChars = 8192;  // 6144 bytes: enough for an ordinary header
  std::vector<PictureSize> sizes;
  if (!content.is_array()) return sizes;
  for (const auto& item : content) {
    if (!item.is_object() || item.value("type", "") != "image") continue;
    auto data = item.find("data");
    if (data == item.end() || !data->is_string()) continue;
    const std::string& text = data->get_ref<const std::string&>();
    std::size_t k = text.size() >= kHeaderChars ? kHeaderChars : text.size() / 4 * 4;
    auto prefix = base64_decode(std::string_view(text).substr(0, k));
    if (!prefix) continue;
    std::optional<PictureSize> size = picture_header_size(*prefix);
    if (!size && k < text.size()) {
      if (auto whole = base64_decode(text)) size = picture_header_size(*whole);
    }
    if (size) sizes.push_back(*size);
  }
  return sizes;
}

}  // namespace talvoro::tools
