#pragma once
// The three texts an argument reader fails with, and the way they name the value that did not fit
// (quoted_text, base/quoting.h).

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/quoting.h"

namespace talvoro::tools {

// The shortest decimal that reads back as `value`: plain (3.0, 0.25, 0.00001) when the first
// significant digit's exponent is within -5..15, else with an exponent (1e+16, 2.5e-7).
std::string float_text(double value);

// How an error names a JSON value: null, boolean `true`, integer `5`, floating point `3.0`,
// string "5", sequence, map.
std::string found_text(const nlohmann::ordered_json& value);

// "invalid type: FOUND, expected EXPECTED"
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected);
// "invalid value: integer `N`, expected EXPECTED"
std::string invalid_value(std::uint64_t value, std::string_view expected);
// "missing field `KEY`"
std::string missing_field(std::string_view key);

}  // namespace talvoro::tools
