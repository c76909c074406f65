/*
 * Reads single keys out of a settings document without ever throwing on a wrong type. The readers
 * share one lookup that yields a pointer or null, check the JSON type, and only then convert. The
 * optional forms tell a missing value from a present one, and the fallback forms are built on top
 * of them or of the same lookup.
 */
#include "config/setting_values.h"

#include <array>
#include <limits>
#include <utility>

namespace talvoro {

namespace {

// A key left out of this table defaults to true, so a switch that must start off needs an entry
// here.
constexpr std::array<std::pair<std::string_view, bool>, 12> kBoolDefaults = {{
    {"detector", true},
    {"hybrid", true},
    {"detector_cpu", false},
    {"indicator", true},
    {"hotkey", true},
    {"start_hidden", false},
    {"answer_panel", true},
    {"share_overlays", false},
    {"allow_takeover", true},
    {"readonly", false},
    {"voice", false},
    {"voice_send", true},
}};

// The pointer refers into the caller's document and holds only while that document lives
// unchanged. Null covers both a missing key and a document that is not an object.
const Settings* member(const Settings& settings, std::string_view key) {
  if (!settings.is_object()) return nullptr;
  auto it = settings.find(std::string(key));
  return it == settings.end() ? nullptr : &*it;
}

}  // namespace

std::optional<bool> bool_setting_default(std::string_view key) {
  for (const auto& [name, value] : kBoolDefaults)
    if (name == key) return value;
  return std::nullopt;
}

bool setting_bool(const Settings& settings, std::string_view key) {
  return setting_bool(settings, key, bool_setting_default(key).value_or(true));
}

bool setting_bool(const Settings& settings, std::string_view key, bool fallback) {
  const Settings* v = member(settings, key);
  // Only a JSON true or false counts; 1 or "true" gives the fallback.
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::int64_t> setting_integer(const Settings& settings, std::string_view key) {
  const Settings* v = member(settings, key);
  if (!v) return std::nullopt;
  // Must come before the signed test, which is also true for unsigned numbers. 9223372036854775808
  // is one above the signed maximum and gives none instead of wrapping to a negative.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::int64_t setting_int(const Settings& settings, std::string_view key, std::int64_t fallback) {
  return setting_integer(settings, key).value_or(fallback);
}

std::optional<std::string> setting_text(const Settings& settings, std::string_view key) {
  const Settings* v = member(settings, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string setting_str(const Settings& settings, std::string_view key, std::string_view fallback) {
  // An empty string in the file is a value and is returned as such, not replaced by the fallback.
  return setting_text(settings, key).value_or(std::string(fallback));
}

std::vector<std::string> setting_str_list(const Settings& settings, std::string_view key) {
  std::vector<std::string> out;
  const Settings* v = member(settings, key);
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace talvoro
