#include "os/sim/shell_link.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "base/utf.h"
#include "os/sim/shell.h"

namespace talvoro::os::sim {

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kHasName = 0x4;
constexpr std::uint32_t kHasRelativePath = 0x8;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr std::size_t kIconIndexAt = 0x38;
constexpr std::size_t kShowCommandAt = 0x3C;
constexpr std::uint32_t kShowNormal = 1;
// The shell link class, 00021401-0000-0000-C000-000000000046, in its stored byte order.
constexpr std::array<std::uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void set32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::optional<std::uint32_t> get32(std::string_view b, std::size_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

std::optional<std::uint16_t> get16(std::string_view b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

std::optional<std::string> c_string_at(std::string_view b, std::size_t at) {
  if (at >= b.size()) return std::nullopt;
  std::size_t end = b.find('\0', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(b.substr(at, end - at));
}

// A StringData entry: its count of characters, then the UTF-16 units.
void put_string_data(std::string& out, std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  put16(out, static_cast<std::uint16_t>(units.size()));
  for (char16_t u : units) put16(out, static_cast<std::uint16_t>(u));
}

std::optional<std::string> string_data_at(std::string_view b, std::size_t& at, bool unicode) {
  auto count = get16(b, at);
  if (!count) return std::nullopt;
  at += 2;
  const std::size_t bytes = std::size_t{*count} * (unicode ? 2 : 1);
  if (b.size() - at < bytes) return std::nullopt;
  std::string text;
  if (unicode) {
    std::u16string units;
    for (std::size_t i = 0; i < *count; ++i) units.push_back(static_cast<char16_t>(*get16(b, at + 2 * i)));
    text = utf16_to_utf8(units);
  } else {
    text = std::string(b.substr(at, bytes));
  }
  at += bytes;
  return text;
}

// The LinkInfo of a local file: the header, a VolumeID of a fixed drive without a label, the
// base path and an empty suffix.
std::string link_info(std::string_view target) {
  std::string volume;
  put32(volume, 0x11);  // VolumeIDSize
  put32(volume, 3);     // DRIVE_FIXED
  put32(volume, 0);     // serial number
  put32(volume, 0x10);  // VolumeLabelOffset
  volume.push_back('\0');
  const std::uint32_t volume_at = kLinkInfoHeaderSize;
  const std::uint32_t base_at = volume_at + static_cast<std::uint32_t>(volume.size());
  const std::uint32_t suffix_at = base_at + static_cast<std::uint32_t>(target.size()) + 1;
  std::string info;
  put32(info, suffix_at + 1);  // LinkInfoSize
  put32(info, kLinkInfoHeaderSize);
  put32(info, kVolumeIdAndLocalBasePath);
  put32(info, volume_at);
  put32(info, base_at);
  put32(info, 0);  // no network link
  put32(info, suffix_at);
  info += volume;
  info.append(target);
  info.push_back('\0');
  info.push_back('\0');
  return info;
}

}  // namespace

std::string shell_link_bytes(const ShellLinkFields& link) {
  std::uint32_t flags = kHasLinkInfo | kIsUnicode;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.working_folder.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.icon_file.empty()) flags |= kHasIconLocation;

  std::string out;
  put32(out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClsid.data()), kLinkClsid.size());
  put32(out, flags);
  out.append(kHeaderSize - out.size(), '\0');  // attributes, times, size, icon, show command, hot key
  set32(out, kIconIndexAt, static_cast<std::uint32_t>(link.icon_index));
  set32(out, kShowCommandAt, kShowNormal);
  out += link_info(link.target);
  // The string data in the format's order: name, relative path, working folder, arguments, icon.
  if (flags & kHasName) put_string_data(out, link.description);
  if (flags & kHasWorkingDir) put_string_data(out, link.working_folder);
  if (flags & kHasArguments) put_string_data(out, link.arguments);
  if (flags & kHasIconLocation) put_string_data(out, link.icon_file);
  put32(out, 0);  // no extra data
  return out;
}

std::string shell_link_bytes(std::string_view target) {
  return shell_link_bytes(ShellLinkFields{.target = std::string(target)});
}

std::optional<ShellLinkFields> read_shell_link_fields(std::string_view b) {
  if (get32(b, 0) != kHeaderSize || b.size() < kHeaderSize) return std::nullopt;
  if (b.substr(4, 16) != std::string_view(reinterpret_cast<const char*>(kLinkClsid.data()), 16))
    return std::nullopt;
  const std::uint32_t flags = *get32(b, 20);
  ShellLinkFields link;
  link.icon_index = static_cast<std::int32_t>(*get32(b, kIconIndexAt));
  std::size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    auto id_list = get16(b, at);
    if (!id_list) return std::nullopt;
    at += 2 + *id_list;
  }
  if (!(flags & kHasLinkInfo)) return std::nullopt;
  auto info_size = get32(b, at);
  auto info_flags = get32(b, at + 8);
  auto base = get32(b, at + 16);
  auto suffix = get32(b, at + 24);
  if (!info_size || !info_flags || !base || !suffix || !(*info_flags & kVolumeIdAndLocalBasePath))
    return std::nullopt;
  auto base_text = c_string_at(b, at + *base);
  auto suffix_text = c_string_at(b, at + *suffix);
  if (!base_text) return std::nullopt;
  link.target = *base_text + suffix_text.value_or("");
  at += *info_size;
  const bool unicode = flags & kIsUnicode;
  using Slot = std::pair<std::uint32_t, std::string*>;
  for (auto [flag, field] : {Slot{kHasName, &link.description}, Slot{kHasRelativePath, nullptr},
                             Slot{kHasWorkingDir, &link.working_folder}, Slot{kHasArguments, &link.arguments},
                             Slot{kHasIconLocation, &link.icon_file}}) {
    if (!(flags & flag)) continue;
    auto text = string_data_at(b, at, unicode);
    if (!text) return std::nullopt;
    if (field) *field = std::move(*text);
  }
  return link;
}

std::optional<std::string> shell_link_local_path(std::string_view b) {
  auto link = read_shell_link_fields(b);
  if (!link) return std::nullopt;
  return link->target;
}

void write_shortcut(const std::filesystem::path& file, std::string_view target) {
  write_stand_in_file(file, shell_link_bytes(target));
}

}  // namespace talvoro::os::sim
