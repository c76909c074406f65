#pragma once
// Strict UTF-8 validity: what input lines and key files must be before they are used.

#include <string_view>

namespace talvoro {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace talvoro
