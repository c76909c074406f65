#include "read/text_tidy.h"

#include <vector>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::read {

namespace {

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC

std::string without_object_replacements(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text.substr(pos, kObjectReplacement.size()) == kObjectReplacement) {
      pos += kObjectReplacement.size();
      continue;
    }
    out.push_back(text[pos++]);
  }
  return out;
}

// The line without White_Space at its end.
std::string_view trim_end(std::string_view line) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    if (!is_white_space(next_code_point(line, pos))) end = pos;
  }
  return line.substr(0, end);
}

}  // namespace

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string tidy_document_text(std::string_view text) {
  const std::string clean = without_object_replacements(text);
  std::vector<std::string_view> kept;
  bool in_blank_run = false;
  std::string_view rest = clean;
  for (;;) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (trim(line).empty()) {
      if (!in_blank_run) kept.push_back({});
      in_blank_run = true;
    } else {
      kept.push_back(trim_end(line));
      in_blank_run = false;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(kept[i]);
  }
  const std::size_t first = out.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  const std::size_t last = out.find_last_not_of('\n');
  return out.substr(first, last - first + 1);
}

std::string os_error_text(std::string_view message) {
  return "OSError: " + std::string(message);
}

}  // namespace talvoro::read
