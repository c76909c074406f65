#pragma once
// Which characters a quoted text in an argument error shows as \u{hex} rather than as themselves.

namespace talvoro::tools {

// Control, format, surrogate, private-use and unassigned code points, line and paragraph
// separators, spaces other than U+0020, and combining marks (Grapheme_Extend).
bool shown_as_escape(char32_t cp);

}  // namespace talvoro::tools
