#include "map/kept_value.h"

#include <functional>

namespace talvoro::map {

std::uint64_t value_digest(std::string_view value) {
  std::uint64_t h = std::hash<std::string_view>{}(value) ^ (static_cast<std::uint64_t>(value.size()) << 1);
  return h == 0 ? 1 : h;
}

std::uint64_t cut_kept_value(std::string& value) {
  if (value.size() <= kKeptValueBytes) return 0;
  std::uint64_t digest = value_digest(value);
  std::size_t end = kKeptValueBytes;
  // Back to the first byte of the character that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  value.resize(end);
  value.shrink_to_fit();
  return digest;
}

}  // namespace talvoro::map
