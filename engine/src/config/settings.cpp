#include "config/settings.h"

#include <atomic>
#include <mutex>

#include "base/utf.h"
#include "config/folders.h"
#include "config/log.h"
#include "config/temp_name.h"
#include "os/files.h"

namespace talvoro {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::mutex& save_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

bool is_settings_temp(std::string_view name) {
  return is_unique_temp_name(name, "settings.json");
}

// Settings take a few kilobytes; a larger file is damaged, and reading it for every request that
// asks a setting would stall them all.
constexpr std::size_t kSettingsFileBytes = 1024 * 1024;

void log_too_large_once() {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  log_line("talvoro: " + os::path_to_utf8(settings_path()) + " is larger than 1 MiB; the settings are the " +
           "defaults until it is replaced");
}

}  // namespace

std::filesystem::path settings_path() {
  return data_dir() / "settings.json";
}

Settings parse_settings(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return Settings::object();
  while (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());
  Settings doc = Settings::parse(bytes, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (!doc.is_object()) return Settings::object();
  return doc;
}

std::string settings_file_text(const Settings& settings) {
  return settings.dump(2, ' ', /*ensure_ascii=*/false, Settings::error_handler_t::replace);
}

Settings load_settings() {
  // A missing or unreadable file (a folder or a pipe of that name included) is empty settings.
  auto bytes = os::read_file_bytes(settings_path(), kSettingsFileBytes);
  if (!bytes) {
    if (bytes.error().too_large) log_too_large_once();
    return Settings::object();
  }
  return parse_settings(*bytes);
}

Result<void> save_settings(const Settings& updates) {
  if (!updates.is_object()) return fail(Error::value("settings updates must be a JSON object"));
  // Each save reads, merges and writes the whole file; two saves at once would drop one's keys.
  std::lock_guard lock(save_mutex());
  Settings merged = load_settings();
  for (const auto& [key, value] : updates.items()) merged[key] = value;

  const std::filesystem::path dir = data_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(Error::os(ec.message()));

  remove_stale_temps(dir, is_settings_temp);
  // The damaged file is kept aside rather than replaced by a save of the defaults.
  if (std::filesystem::file_size(dir / "settings.json", ec) > kSettingsFileBytes && !ec)
    (void)os::replace_file(dir / "settings.json", dir / "settings.json.too-large");
  ec.clear();
  const std::filesystem::path temp = unique_temp_path(dir, "settings.json");
  if (auto written = os::write_file_flushed(temp, settings_file_text(merged)); !written) {
    std::filesystem::remove(temp, ec);
    return written;
  }
  if (auto replaced = os::replace_file(temp, dir / "settings.json"); !replaced) {
    std::filesystem::remove(temp, ec);
    return replaced;
  }
  return {};
}

void set_setting(std::string_view key, Settings value) {
  Settings updates = Settings::object();
  updates[std::string(key)] = std::move(value);
  (void)save_settings(updates);
}

void remove_stale_settings_temps() {
  remove_stale_temps(data_dir(), is_settings_temp);
}

}  // namespace talvoro
