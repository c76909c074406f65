#include "tools/json_input.h"

#include <string>

namespace talvoro::tools {
namespace {

bool continues_number(char c) {
  return c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9');
}

// Rewrites every number token that is exactly "-0" as "-0.0"; texts inside strings are left alone.
// Returns false when the text holds no such token.
bool float_negative_zeros(std::string_view text, std::string& out) {
  bool changed = false;
  bool in_string = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
               (i + 2 == text.size() || !continues_number(text[i + 2]))) {
      out.append(text.substr(copied, i + 2 - copied));
      out.append(".0");
      copied = i + 2;
      changed = true;
      ++i;
    }
  }
  if (changed) out.append(text.substr(copied));
  return changed;
}

}  // namespace

Result<nlohmann::ordered_json> parse_json(std::string_view text) {
  std::string fixed;
  if (float_negative_zeros(text, fixed)) text = fixed;
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::value(e.what()));
  }
}

}  // namespace talvoro::tools
