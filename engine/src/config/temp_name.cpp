#include "config/temp_name.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "os/crypto.h"
#include "os/files.h"

namespace talvoro {

namespace {

constexpr std::size_t kTagDigits = 16;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view stem,
                                       std::string_view suffix) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint8_t random[8] = {};
  std::uint64_t tag = 0;
  if (os::random_bytes(random)) {
    for (std::uint8_t b : random) tag = (tag << 8) | b;
  }
  tag ^= ++counter;
  return dir / os::path_from_utf8(fmt::format("{}.{:016x}{}", stem, tag, suffix));
}

bool is_unique_temp_name(std::string_view name, std::string_view stem, std::string_view suffix) {
  if (name.size() != stem.size() + 1 + kTagDigits + suffix.size()) return false;
  if (!name.starts_with(stem) || !name.ends_with(suffix) || name[stem.size()] != '.') return false;
  for (char c : name.substr(stem.size() + 1, kTagDigits))
    if (!is_hex_digit(c)) return false;
  return true;
}

bool has_unique_temp_tag(std::string_view name, std::string_view suffix) {
  if (name.size() <= 1 + kTagDigits + suffix.size()) return false;
  return is_unique_temp_name(name, name.substr(0, name.size() - suffix.size() - kTagDigits - 1), suffix);
}

void remove_stale_temps(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& ours) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    if (!ours(os::path_to_utf8(it->path().filename()))) continue;
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    auto written = it->last_write_time(file_ec);
    if (file_ec || now - written < kStaleTempAge) continue;
    std::filesystem::remove(it->path(), file_ec);
  }
}

}  // namespace talvoro
