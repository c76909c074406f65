#pragma once
// How error texts name a value the agent or the user gave: in double quotes with escapes, so that
// invisible characters show and nothing in the value can end the quote.

#include <string>
#include <string_view>

namespace talvoro {

// A text of the agent's or the client's shown back in an answer: cut at 256 bytes (on a character
// boundary) with "…", so that a huge one is not sent back whole.
std::string echo_cut(std::string_view text);

// The text in double quotes; quotes, backslashes, tab, CR, LF and NUL as backslash escapes,
// invisible and combining characters as \u{hex}.
std::string quoted_text(std::string_view text);

// quoted_text with every double quote then turned into a single one: 'foo', and a quote inside
// the text shows as \'.
std::string single_quoted_text(std::string_view text);

}  // namespace talvoro
