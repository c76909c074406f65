/*
 * Builds temporary file names around a 64-bit hex tag, with the process id in the upper half and a
 * random value mixed with a counter in the lower, and later reads that tag back to decide whether
 * a leftover may go. The two name checks look at a name's shape only, not at who wrote it. The
 * sweep deletes a file once it has passed the caller's filter, the file type, the age and the
 * process test, in that order.
 */
#include "config/temp_name.h"

#include <atomic>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "os/crypto.h"
#include "os/files.h"
#include "os/process_start.h"
#include "os/shell.h"

namespace talvoro {

namespace {

constexpr std::size_t kTagDigits = 16;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The tag of a temporary name: the first 8 of its 16 digits are the writer's process id.
std::optional<std::uint64_t> temp_tag(std::string_view name) {
  // Goes from the last dot leftwards, because the stem and suffix may hold dots too. In
  // "a.cfg.00000010deadbeef.tmp" the group "tmp" is too short, and the next one gives process id
  // 16.
  for (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0;
       dot = name.rfind('.', dot - 1)) {
    const std::size_t end = dot + 1 + kTagDigits;
    if (end > name.size() || (end < name.size() && name[end] != '.')) continue;
    std::uint64_t tag = 0;
    bool hex = true;
    for (char c : name.substr(dot + 1, kTagDigits)) {
      if (!is_hex_digit(c)) hex = false;
      tag = (tag << 4) | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (hex) return tag;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view stem,
                                       std::string_view suffix) {
  static std::atomic<std::uint32_t> counter{0};
  std::uint8_t random[4] = {};
  std::uint32_t low = 0;
  if (os::random_bytes(random)) {
    for (std::uint8_t b : random) low = (low << 8) | b;
  }
  // If random_bytes fails, low is still 0 and the counter alone keeps this process's names apart.
  low ^= ++counter;
  const std::uint64_t tag = (std::uint64_t{os::current_process_id()} << 32) | low;
  return dir / os::path_from_utf8(fmt::format("{}.{:016x}{}", stem, tag, suffix));
}

bool is_unique_temp_name(std::string_view name, std::string_view stem, std::string_view suffix) {
  // The exact length keeps the index and substr below in range.
  if (name.size() != stem.size() + 1 + kTagDigits + suffix.size()) return false;
  if (!name.starts_with(stem) || !name.ends_with(suffix) || name[stem.size()] != '.') return false;
  for (char c : name.substr(stem.size() + 1, kTagDigits))
    if (!is_hex_digit(c)) return false;
  return true;
}

bool has_unique_temp_tag(std::string_view name, std::string_view suffix) {
  // Demands a stem of at least one character and keeps the subtraction below from wrapping: with
  // ".tmp", 21 characters fail and 22 pass.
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
    // The age alone is not enough: the wall clock may have jumped forward under a save that is
    // still under way. A writer that still runs keeps its file.
    const std::optional<std::uint64_t> tag = temp_tag(os::path_to_utf8(it->path().filename()));
    // A name without a tag is judged by its age alone.
    if (tag && os::process_running(static_cast<os::ProcessId>(*tag >> 32))) continue;
    std::filesystem::remove(it->path(), file_ec);
  }
}

}  // namespace talvoro
