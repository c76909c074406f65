#include "clients/toml_text.h"

namespace talvoro::clients {

namespace {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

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
