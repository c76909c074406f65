#pragma once
// What makes a hand-edited JSON file strict JSON: comments and trailing commas taken out. Both are
// single forward walks, so files of many megabytes cost no stack and linear time.

#include <string>
#include <string_view>

namespace talvoro::clients {

// Drops // and /* */ comments outside strings. A line comment keeps its line feed; an unclosed
// block comment, or a line comment without a line feed, drops the rest of the text.
std::string remove_json_comments(std::string_view text);

// Drops every comma that only white space separates from a following "}" or "]", outside string
// literals. A quotation mark that opens no complete literal (one left open, or with a backslash
// before a line feed) is taken as a plain character, and the scan goes on right after it.
std::string remove_trailing_commas(std::string_view text);

}  // namespace talvoro::clients
