#include "clients/json_cleaning.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::clients {

namespace {

struct LiteralScan {
  bool complete = false;
  std::size_t end = 0;  // after the closing quotation mark, or where the literal broke off
};

// The string literal that opens at `open`: a backslash takes any next character but a line feed,
// everything else but a quotation mark or a backslash is plain.
LiteralScan scan_literal(std::string_view text, std::size_t open) {
  std::size_t i = open + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') return {true, i + 1};
    if (c == '\\') {
      if (i + 1 >= text.size() || text[i + 1] == '\n') return {false, i};
      i += 2;
      continue;
    }
    ++i;
  }
  return {false, text.size()};
}

// The position after the white space that starts at `pos`.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t cp = next_code_point(text, next);
    if (!is_white_space(cp)) break;
    pos = next;
  }
  return pos;
}

}  // namespace

std::string remove_json_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (in_string) {
      out += c;
      ++i;
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && i < text.size()) {
        // The escaped character is copied whole, all its bytes.
        std::size_t next = i;
        (void)next_code_point(text, next);
        out.append(text.substr(i, next - i));
        i = next;
      }
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      std::size_t feed = text.find('\n', i + 2);
      if (feed == std::string_view::npos) break;
      i = feed;  // the line feed itself stays
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      i = close + 2;
      continue;
    }
    if (c == '"') in_string = true;
    out += c;
    ++i;
  }
  return out;
}

std::string remove_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A quotation mark before `broken_until` lies inside a literal that already broke off: it is an
  // escaped one, and a literal opened there follows the same characters to the same break.
  std::size_t broken_until = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' && i >= broken_until) {
      LiteralScan literal = scan_literal(text, i);
      if (literal.complete) {
        out.append(text.substr(i, literal.end - i));
        i = literal.end;
        continue;
      }
      broken_until = literal.end;
    } else if (c == ',') {
      std::size_t after = skip_white_space(text, i + 1);
      if (after < text.size() && (text[after] == '}' || text[after] == ']')) {
        out.append(text.substr(i + 1, after + 1 - (i + 1)));
        i = after + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace talvoro::clients
