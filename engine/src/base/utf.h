#pragma once
// UTF-8 and UTF-16 conversion. Windows texts may hold unpaired surrogates and foreign bytes may be
// malformed; both become U+FFFD rather than an error, so a title never stops a scan.

#include <string>
#include <string_view>

namespace talvoro {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Decodes one code point at `pos` and advances it; malformed input yields U+FFFD and skips one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// Code points, not bytes: what the Parts mean by "characters" of a text.
std::size_t utf8_length(std::string_view text);

// The first `count` code points, bytes as they are.
std::string_view utf8_prefix(std::string_view text, std::size_t count);
// The same prefix as a text of its own, for labels and titles cut to a length.
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace talvoro
