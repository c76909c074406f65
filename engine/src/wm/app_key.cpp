#include "wm/app_key.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::wm {

namespace {

constexpr std::size_t kKeptOfLongKey = 91;

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices whatever extension follows them.
bool is_device_name(std::string_view key) {
  std::string_view stem = key.substr(0, key.find('.'));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// FNV-1a: stable across builds and versions, which the file names depend on.
std::uint32_t key_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

std::string app_key(std::string_view app_name) {
  std::string lowered = to_lower(trim(app_name));
  if (!lowered.ends_with(".exe")) lowered += ".exe";
  std::string key;
  key.reserve(lowered.size() + 1);
  bool lost_non_ascii = false;
  for (std::size_t pos = 0; pos < lowered.size();) {
    char32_t cp = next_code_point(lowered, pos);
    bool kept = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || cp == '.' || cp == '-' || cp == '_';
    lost_non_ascii = lost_non_ascii || cp > 0x7F;
    key.push_back(kept ? static_cast<char>(cp) : '_');
  }
  if (is_device_name(key)) key.insert(key.begin(), '_');
  // Every all-Cyrillic name of one length would give the same row of "_": the name's own hash
  // keeps them apart. Keys of ASCII names stay as they were, and so do their stored files.
  if (lost_non_ascii) key += fmt::format("~{:08x}", key_hash(lowered));
  if (key.size() > kLongestAppKey)
    key = fmt::format("{}~{:08x}", std::string_view(key).substr(0, kKeptOfLongKey), key_hash(key));
  return key;
}

}  // namespace talvoro::wm
