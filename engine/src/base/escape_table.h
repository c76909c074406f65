#pragma once
// Which characters a quoted text shows as \u{hex} rather than as themselves.

namespace talvoro {

// Control, format, surrogate, private-use and unassigned code points, line and paragraph
// separators, spaces other than U+0020, and combining marks (Grapheme_Extend).
bool shown_as_escape(char32_t cp);

}  // namespace talvoro
