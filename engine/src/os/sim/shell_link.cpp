#include "os/sim/shell_link.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "os/sim/shell.h"

namespace talvoro::os::sim {

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;
// The shell link class, 00021401-0000-0000-C000-000000000046, in its stored byte order.
constexpr std::array<std::uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::optional<std::uint32_t> get32(std::string_view b, std::size_t at) {
  if (at + 4 > b.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

std::optional<std::uint16_t> get16(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

std::optional<std::string> c_string_at(std::string_view b, std::size_t at) {
  if (at >= b.size()) return std::nullopt;
  std::size_t end = b.find('\0', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(b.substr(at, end - at));
}

}  // namespace

std::string shell_link_bytes(std::string_view target) {
  std::string out;
  put32(out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClsid.data()), kLinkClsid.size());
  put32(out, kHasLinkInfo);
  out.append(kHeaderSize - out.size(), '\0');  // attributes, times, size, icon, show command, hot key

  // LinkInfo: the header, a VolumeID of a fixed drive without a label, the base path, an empty suffix.
  std::string volume;
  put32(volume, 0x11);  // VolumeIDSize
  put32(volume, 3);     // DRIVE_FIXED
  put32(volume, 0);     // serial number
  put32(volume, 0x10);  // VolumeLabelOffset
  volume.push_back('\0');
  const std::uint32_t volume_at = kLinkInfoHeaderSize;
  const std::uint32_t base_at = volume_at + static_cast<std::uint32_t>(volume.size());
  const std::uint32_t suffix_at = base_at + static_cast<std::uint32_t>(target.size()) + 1;
  const std::uint32_t size = suffix_at + 1;
  put32(out, size);
  put32(out, kLinkInfoHeaderSize);
  put32(out, kVolumeIdAndLocalBasePath);
  put32(out, volume_at);
  put32(out, base_at);
  put32(out, 0);  // no network link
  put32(out, suffix_at);
  out += volume;
  out.append(target);
  out.push_back('\0');
  out.push_back('\0');
  put32(out, 0);  // no extra data
  return out;
}

std::optional<std::string> shell_link_local_path(std::string_view b) {
  if (get32(b, 0) != kHeaderSize) return std::nullopt;
  if (b.substr(4, 16) != std::string_view(reinterpret_cast<const char*>(kLinkClsid.data()), 16))
    return std::nullopt;
  auto flags = get32(b, 20);
  if (!flags) return std::nullopt;
  std::size_t at = kHeaderSize;
  if (*flags & kHasLinkTargetIdList) {
    auto id_list = get16(b, at);
    if (!id_list) return std::nullopt;
    at += 2 + *id_list;
  }
  if (!(*flags & kHasLinkInfo)) return std::nullopt;
  auto info_flags = get32(b, at + 8);
  auto base = get32(b, at + 16);
  auto suffix = get32(b, at + 24);
  if (!info_flags || !base || !suffix || !(*info_flags & kVolumeIdAndLocalBasePath)) return std::nullopt;
  auto base_text = c_string_at(b, at + *base);
  auto suffix_text = c_string_at(b, at + *suffix);
  if (!base_text) return std::nullopt;
  return *base_text + suffix_text.value_or("");
}

void write_shortcut(const std::filesystem::path& file, std::string_view target) {
  write_stand_in_file(file, shell_link_bytes(target));
}

}  // namespace talvoro::os::sim
