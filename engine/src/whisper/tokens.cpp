#include "whisper/tokens.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::whisper {

namespace {

bool printable_byte(unsigned b) {
  return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
}

// Character to byte: the printable bytes stand for themselves, the others in ascending order for
// the characters from 256 on.
const std::unordered_map<char32_t, char>& reverse_byte_table() {
  static const std::unordered_map<char32_t, char> table = [] {
    std::unordered_map<char32_t, char> t;
    char32_t next = 256;
    for (unsigned b = 0; b < 256; ++b) t[printable_byte(b) ? char32_t(b) : next++] = static_cast<char>(b);
    return t;
  }();
  return table;
}

// How many continuation bytes a lead byte takes, and the range its first one must lie in (which
// rules out overlong forms, surrogates and code points above U+10FFFF).
struct Lead {
  int more = -1;
  unsigned char low = 0x80, high = 0xBF;
};

Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

// UTF-8 with every maximal invalid part as one U+FFFD, as the Unicode Standard recommends.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const Lead lead = lead_of(b);
    std::size_t j = i + 1;
    int taken = 0;
    while (lead.more > 0 && taken < lead.more && j < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      const bool fits = taken == 0 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++j;
      ++taken;
    }
    if (lead.more > 0 && taken == lead.more) {
      out.append(bytes.substr(i, j - i));
    } else {
      append_utf8(out, U'\uFFFD');
    }
    i = j;
  }
  return out;
}

}  // namespace

Result<std::map<std::string, TokenId>> parse_token_file(std::string_view bytes) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::value(e.what()));
  }
  if (!doc.is_object()) return fail(Error::value("a token file holds one JSON object"));
  std::map<std::string, TokenId> tokens;
  for (const auto& [text, id] : doc.items()) {
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xFFFFFFFFu) {
      return fail(Error::value("token " + text + " has no id of 0 to 4294967295"));
    }
    tokens[text] = static_cast<TokenId>(id.get<std::uint64_t>());
  }
  return tokens;
}

std::string token_text_bytes(std::string_view text) {
  const auto& table = reverse_byte_table();
  std::string bytes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto it = table.find(next_code_point(text, pos));
    if (it != table.end()) bytes += it->second;
  }
  return bytes;
}

std::unordered_map<TokenId, std::string> token_byte_table(const std::map<std::string, TokenId>& vocabulary) {
  std::unordered_map<TokenId, std::string> table;
  table.reserve(vocabulary.size());
  for (const auto& [text, id] : vocabulary) table[id] = token_text_bytes(text);
  return table;
}

std::vector<Language> language_tokens(const std::map<std::string, TokenId>& special, TokenId start,
                                      TokenId translate) {
  std::vector<Language> languages;
  for (const auto& [text, id] : special) {
    if (id <= start || id >= translate) continue;
    std::string_view code = text;
    while (code.starts_with("<|")) code.remove_prefix(2);
    while (code.ends_with("|>")) code.remove_suffix(2);
    languages.push_back({std::string(code), id});
  }
  std::stable_sort(languages.begin(), languages.end(),
                   [](const Language& a, const Language& b) { return a.token < b.token; });
  return languages;
}

Result<TokenId> token_id(const std::map<std::string, TokenId>& special, std::string_view text) {
  auto it = special.find(std::string(text));
  if (it == special.end()) return fail(Error::value("no token " + std::string(text)));
  return it->second;
}

std::string decode_tokens(const std::unordered_map<TokenId, std::string>& token_bytes,
                          std::span<const TokenId> ids) {
  std::string bytes;
  for (TokenId id : ids) {
    if (auto it = token_bytes.find(id); it != token_bytes.end()) bytes += it->second;
  }
  return std::string(trim(lossy_utf8(bytes)));
}

}  // namespace talvoro::whisper
