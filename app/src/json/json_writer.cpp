#include "json/json_writer.h"

#include <array>

#include <fmt/core.h>

namespace talvoro::mcp {

namespace {

// Length of the well-formed UTF-8 sequence at `p`, or 0 when it is malformed.
std::size_t utf8_sequence(const unsigned char* p, std::size_t left) {
  unsigned char b = p[0];
  std::size_t n;
  char32_t cp, min;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0)
    n = 2, cp = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0)
    n = 3, cp = b & 0x0F, min = 0x800;
  else if ((b & 0xF8) == 0xF0)
    n = 4, cp = b & 0x07, min = 0x10000;
  else
    return 0;
  if (n > left) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Bytes that a string cannot copy as they are: controls, the quote, the backslash, non-ASCII.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

void append_string(const std::string& s, std::string& out) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  std::size_t run = 0, i = 0;
  auto flush = [&](std::size_t end) { out.append(s, run, end - run); };
  while (i < size) {
    while (i < size && !kSpecial[p[i]]) ++i;
    if (i == size) break;
    unsigned char c = p[i];
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(p + i, size - i);
      if (n) {
        i += n;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += fmt::format("\\u{:04x}", c);
        break;
    }
    run = ++i;
  }
  flush(size);
  out += '"';
}

bool spend(const nlohmann::ordered_json& value, std::size_t& left) {
  std::size_t cost = 8;
  if (value.is_string()) cost += value.get_ref<const std::string&>().size();
  if (cost > left) return false;
  left -= cost;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key().size() > left) return false;
      left -= it.key().size();
      if (!spend(it.value(), left)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& item : value)
      if (!spend(item, left)) return false;
  }
  return true;
}

}  // namespace

bool json_smaller_than(const nlohmann::ordered_json& value, std::size_t budget) {
  return spend(value, budget);
}

void append_compact_json(const nlohmann::ordered_json& value, std::string& out, bool skip_null_members) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (skip_null_members && it.value().is_null()) continue;
        if (!first) out += ',';
        first = false;
        append_string(it.key(), out);
        out += ':';
        append_compact_json(it.value(), out, skip_null_members);
      }
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_compact_json(item, out, skip_null_members);
      }
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::string:
      append_string(value.get_ref<const std::string&>(), out);
      return;
    default:
      out += value.dump();
      return;
  }
}

std::string compact_json(const nlohmann::ordered_json& value, bool skip_null_members) {
  std::string out;
  append_compact_json(value, out, skip_null_members);
  return out;
}

}  // namespace talvoro::mcp
