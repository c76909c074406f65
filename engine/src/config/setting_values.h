#pragma once
// Readers of single settings keys by the key's type rule: a value of the wrong type counts as
// missing and gives the default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace talvoro {

// The key's value when it is true or false, else the key's own default from the key table (false
// for `start_hidden`, `readonly`, `voice` …); true for a key the table does not know.
bool setting_bool(const Settings& settings, std::string_view key);
bool setting_bool(const Settings& settings, std::string_view key, bool fallback);

// The default of a bool key of the table; none for other keys.
std::optional<bool> bool_setting_default(std::string_view key);

// A JSON number without fraction that fits a signed 64-bit integer; none otherwise.
std::optional<std::int64_t> setting_integer(const Settings& settings, std::string_view key);
std::int64_t setting_int(const Settings& settings, std::string_view key, std::int64_t fallback);

// A JSON string as it is; none (or the fallback) for a missing key or another type.
std::optional<std::string> setting_text(const Settings& settings, std::string_view key);
std::string setting_str(const Settings& settings, std::string_view key, std::string_view fallback);

// The string elements of a JSON array in order, others skipped; empty for any other value.
std::vector<std::string> setting_str_list(const Settings& settings, std::string_view key);

}  // namespace talvoro
