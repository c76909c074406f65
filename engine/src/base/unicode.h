#pragma once
// Unicode rules shared by names, filters and map text: default lower-casing, White_Space, the
// Letter category, and the Alphabetic and numeric classes.
// The tables come from the Unicode data files at build time (unicode_tables.py).

#include <string>
#include <string_view>

namespace talvoro {

// Full default lower-casing: multi-character mappings included (U+0130 gives "i̇"), and a capital
// sigma at the end of a word becomes a final sigma. No language rules (no Turkish dotless i).
// Malformed bytes become U+FFFD.
std::string to_lower(std::string_view utf8);
// Full default upper-casing of one code point, appended as UTF-8 ("ß" gives "SS").
void append_upper(std::string& out, char32_t cp);

// The White_Space property: U+0020, U+00A0, U+3000 and the rest; U+200B is not white space.
bool is_white_space(char32_t cp);

// General category Letter (Lu, Ll, Lt, Lm, Lo).
bool is_letter(char32_t cp);
// The Alphabetic property (letters, letter numbers and the other alphabetic marks).
bool is_alphabetic(char32_t cp);
// General categories Nd, Nl and No: "7", "Ⅻ", "½".
bool is_numeric(char32_t cp);

// Runs of White_Space as one blank, none at either end; case and malformed bytes kept.
std::string collapse_white_space(std::string_view utf8);

// The text without White_Space at either end; a view into `utf8`. Malformed bytes are kept.
std::string_view trim(std::string_view utf8);

}  // namespace talvoro
