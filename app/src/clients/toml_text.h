#pragma once
// The TOML file is changed line by line, never parsed: table headers are recognised on their own
// lines, and the program's own table is written as generated lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client_spec.h"

namespace talvoro::clients {

// The name of a table header line ("[a.b]", "[[a.b]]", blanks allowed around each part), blanks
// around it trimmed; none for any other line. A comment after the header makes it no header.
std::optional<std::string_view> toml_header_name(std::string_view line);

struct TomlSplit {
  std::vector<std::string> outside;
  std::vector<std::string> inside;
};

// The lines (line ends dropped, a carriage return before a line feed with them) outside and inside
// the tables whose header name, quotation marks removed, is `prefix` or begins with `prefix` + ".".
TomlSplit split_toml_tables(std::string_view text, std::string_view prefix);

std::string join_lines(const std::vector<std::string>& lines);

// A JSON value as a TOML value: arrays as arrays, objects as inline tables with bare member names.
std::string toml_value(const Json& value);

// A compact one-line text of a JSON value, names quoted: {"a": [1, "x"], "b": null}.
std::string toml_value_text(const Json& value);

}  // namespace talvoro::clients
