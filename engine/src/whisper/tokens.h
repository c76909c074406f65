#pragma once
// The token files of the speech model and the way back from token ids to text.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "whisper/engine.h"

namespace talvoro::whisper {

// A JSON object of token texts to unsigned 32-bit ids. Bad JSON fails with the reader's text
// (line and column); a value that is no such id fails too.
Result<std::map<std::string, TokenId>> parse_token_file(std::string_view bytes);

// The bytes a vocabulary text stands for in the byte alphabet of byte-level BPE: characters 256
// to 323 stand for the 68 bytes without a printable form of their own, the others for the byte
// of their own code. Characters outside the alphabet are skipped.
std::string token_text_bytes(std::string_view text);

std::unordered_map<TokenId, std::string> token_byte_table(const std::map<std::string, TokenId>& vocabulary);

// The language tokens: those with ids strictly between "<|startoftranscript|>" and "<|translate|>",
// ascending by id, each code its text without the "<|" and "|>" around it.
std::vector<Language> language_tokens(const std::map<std::string, TokenId>& special, TokenId start,
                                      TokenId translate);

// The id of a token text, or "no token " and the text.
Result<TokenId> token_id(const std::map<std::string, TokenId>& special, std::string_view text);

// The bytes of the ids in order, read as UTF-8 (each invalid sequence one U+FFFD), without white
// space at either end.
std::string decode_tokens(const std::unordered_map<TokenId, std::string>& token_bytes,
                          std::span<const TokenId> ids);

}  // namespace talvoro::whisper
