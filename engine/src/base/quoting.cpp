#include "base/quoting.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/escape_table.h"
#include "base/utf.h"

namespace talvoro {

namespace {

constexpr std::size_t kEchoShown = 256;

}  // namespace

std::string echo_cut(std::string_view text) {
  if (text.size() <= kEchoShown) return std::string(text);
  std::size_t cut = kEchoShown;
  // Back to the start of the character that the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";  // …
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = next_code_point(text, pos);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (shown_as_escape(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string single_quoted_text(std::string_view text) {
  std::string out = quoted_text(text);
  std::ranges::replace(out, '"', '\'');
  return out;
}

}  // namespace talvoro
