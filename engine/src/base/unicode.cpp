#include "base/unicode.h"

#include <algorithm>
#include <vector>

#include "base/unicode_tables.h"
#include "base/utf.h"

namespace talvoro {

namespace {
namespace ut = unicode_tables;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool in_ranges(std::span<const ut::CodeRange> ranges, char32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const ut::CodeRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) {
  return in_ranges(ut::kCased, cp);
}
bool is_case_ignorable(char32_t cp) {
  return in_ranges(ut::kCaseIgnorable, cp);
}

// A cased letter comes before, through case-ignorable characters only, and none comes after.
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t i) {
  bool cased_before = false;
  for (std::size_t j = i; j-- > 0;) {
    if (is_cased(cps[j])) {
      cased_before = true;
      break;
    }
    if (!is_case_ignorable(cps[j])) break;
  }
  if (!cased_before) return false;
  for (std::size_t k = i + 1; k < cps.size(); ++k) {
    if (is_cased(cps[k])) return false;
    if (!is_case_ignorable(cps[k])) break;
  }
  return true;
}

const ut::SpecialLower* special_lower(char32_t cp) {
  auto it = std::lower_bound(ut::kSpecialLower.begin(), ut::kSpecialLower.end(), cp,
                             [](const ut::SpecialLower& s, char32_t c) { return s.code < c; });
  return it != ut::kSpecialLower.end() && it->code == cp ? &*it : nullptr;
}
char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  auto it = std::lower_bound(ut::kSimpleLower.begin(), ut::kSimpleLower.end(), cp,
                             [](const ut::LowerPair& p, char32_t c) { return p.code < c; });
  return it != ut::kSimpleLower.end() && it->code == cp ? it->lower : cp;
}
}  // namespace

std::string to_lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : utf8) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
  }
  std::vector<char32_t> cps;
  cps.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) cps.push_back(next_code_point(utf8, pos));
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == kCapitalSigma) {
      append_utf8(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
    } else if (const auto* special = special_lower(cp)) {
      for (std::uint8_t k = 0; k < special->length; ++k) append_utf8(out, special->lower[k]);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return in_ranges(ut::kWhiteSpace, cp);
}

bool is_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  return in_ranges(ut::kLetter, cp);
}

bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  return in_ranges(ut::kAlphabetic, cp);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return in_ranges(ut::kNumeric, cp);
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t cp;
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      cp = byte;  // most window texts are ASCII: no decoding needed
      ++pos;
    } else {
      cp = next_code_point(text, pos);
    }
    if (is_white_space(cp)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

std::string_view trim(std::string_view utf8) {
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    if (!is_white_space(next_code_point(utf8, pos))) {
      begin = std::min(begin, start);
      end = pos;
    }
  }
  return begin < end ? utf8.substr(begin, end - begin) : std::string_view{};
}

void append_upper(std::string& out, char32_t cp) {
  namespace ut = unicode_tables;
  auto special = std::lower_bound(ut::kSpecialUpper.begin(), ut::kSpecialUpper.end(), cp,
                                  [](const ut::SpecialUpper& s, char32_t c) { return s.code < c; });
  if (special != ut::kSpecialUpper.end() && special->code == cp) {
    for (std::uint8_t i = 0; i < special->length; ++i) append_utf8(out, special->upper[i]);
    return;
  }
  auto it = std::lower_bound(ut::kSimpleUpper.begin(), ut::kSimpleUpper.end(), cp,
                             [](const ut::UpperPair& p, char32_t c) { return p.code < c; });
  append_utf8(out, it != ut::kSimpleUpper.end() && it->code == cp ? it->upper : cp);
}

}  // namespace talvoro
