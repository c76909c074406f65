#pragma once
// The TOML texts the program writes: its table's values, and the lines of a file joined again.

#include <string>
#include <vector>

#include "clients/client_app.h"

namespace talvoro::clients {

std::string join_lines(const std::vector<std::string>& lines);

// A JSON value as a TOML value: arrays as arrays, objects as inline tables with bare member names.
std::string toml_value(const Json& value);

// A compact one-line text of a JSON value, names quoted: {"a": [1, "x"], "b": null}.
std::string toml_value_text(const Json& value);

}  // namespace talvoro::clients
