#include "clients/toml_text.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::clients {

namespace {

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

bool only_white_space_from(std::string_view text, std::size_t pos) {
  return skip_white_space(text, pos) == text.size();
}

// The name inside the brackets: the content without white space at either end; content made only
// of white space keeps its last character, since a name has at least one.
std::string_view header_content_name(std::string_view content) {
  std::string_view name = trim(content);
  if (!name.empty()) return name;
  std::size_t last = content.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(content[last]) & 0xC0) == 0x80) --last;
  return content.substr(last);
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string_view> toml_header_name(std::string_view line) {
  std::size_t open = skip_white_space(line, 0);
  if (open >= line.size() || line[open] != '[') return std::nullopt;
  // The name holds no "]", so the first "]" begins the closing brackets.
  std::size_t close = line.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t after = close + 1;
  if (after < line.size() && line[after] == ']') ++after;
  if (!only_white_space_from(line, after)) return std::nullopt;
  // Two opening brackets when the name is not empty without the second; else the second is the
  // name's first character.
  if (open + 1 < close && line[open + 1] == '[') {
    std::string_view content = line.substr(open + 2, close - (open + 2));
    if (!content.empty()) return header_content_name(content);
  }
  std::string_view content = line.substr(open + 1, close - (open + 1));
  if (content.empty()) return std::nullopt;
  return header_content_name(content);
}

TomlSplit split_toml_tables(std::string_view text, std::string_view prefix) {
  TomlSplit split;
  bool inside = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    std::string_view line =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = feed == std::string_view::npos ? text.size() : feed + 1;

    if (std::optional<std::string_view> header = toml_header_name(line)) {
      std::string name;
      for (char c : *header)
        if (c != '"') name += c;
      inside = name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
               (name.size() == prefix.size() || name[prefix.size()] == '.');
    }
    (inside ? split.inside : split.outside).emplace_back(line);
  }
  return split;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string toml_value(const Json& value) {
  if (value.is_array()) {
    std::string text = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) text += ", ";
      text += toml_value(value[i]);
    }
    return text + "]";
  }
  if (value.is_object()) {
    std::string text = "{ ";
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) text += ", ";
      first = false;
      text += name;
      text += " = ";
      text += toml_value(member);
    }
    return text + " }";
  }
  return json_text(value);
}

std::string toml_value_text(const Json& value) {
  if (value.is_array()) {
    std::string text = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) text += ", ";
      text += toml_value_text(value[i]);
    }
    return text + "]";
  }
  if (value.is_object()) {
    std::string text = "{";
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) text += ", ";
      first = false;
      text += json_text(Json(name));
      text += ": ";
      text += toml_value_text(member);
    }
    return text + "}";
  }
  return json_text(value);
}

}  // namespace talvoro::clients
