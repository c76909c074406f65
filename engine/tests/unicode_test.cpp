#include "base/unicode.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(Unicode, ToLowerUsesTheFullDefaultMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"NOTEPAD.EXE", "notepad.exe"},
      {"", ""},
      {"İstanbul", "i\xCC\x87stanbul"},  // one capital, two code points: i and a combining dot
      {"I", "i"},                        // no Turkish rule: no dotless ı
      {"ẞ", "ß"},
      {"Блокнот ЁЖИК", "блокнот ёжик"},
      {"ЇЄІЎ", "їєіў"},
      {"ǅ", "ǆ"},          // title-case digraph
      {"Ω K Å", "ω k å"},  // ohm, kelvin and angstrom signs
      {"𐐀", "𐐨"},          // outside the basic plane
      {"中文 ß ﬁ", "中文 ß ﬁ"},
      {"a\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, ToLowerPicksTheFinalSigmaAtTheEndOfAWordOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},
      {"ΣΑΣ", "σας"},
      {"Σ", "σ"},  // nothing cased before
      {" Σ ", " σ "},
      {"ΑΣ.", "ας."},    // a full stop is not case-ignorable
      {"ΑΣ'Α", "ασ'α"},  // an apostrophe is: a letter follows, so not final
      {"ΑΣ'", "ας'"},
      {"Α'Σ", "α'ς"},                // case-ignorable between the letter and the sigma
      {"ΑΣ\xCC\x81", "ας\xCC\x81"},  // a combining accent after it changes nothing
      {"ΑΣΑ", "ασα"},
      {"AΣ1", "aς1"},  // a Latin letter counts as cased, a digit ends the word
      {"σ ς", "σ ς"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, WhiteSpaceProperty) {
  struct Case {
    char32_t cp;
    bool white;
  } cases[] = {
      {U' ', true},   {U'\t', true},   {U'\n', true},   {U'\r', true},   {0x0B, true},
      {0x0C, true},   {0x85, true},    {0xA0, true},    {0x1680, true},  {0x2000, true},
      {0x200A, true}, {0x2028, true},  {0x2029, true},  {0x202F, true},  {0x205F, true},
      {0x3000, true}, {0x200B, false}, {0xFEFF, false}, {0x180E, false}, {U'a', false},
      {0x00, false},  {0x1F, false},   {0x200C, false}, {0x2060, false}, {0xFFFD, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_white_space(c.cp), c.white) << std::hex << unsigned(c.cp);
}

TEST(Unicode, TrimCutsWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  en  ", "en"},
      {"\t\r\nnotepad.exe\n", "notepad.exe"},
      {"\xC2\xA0\xE3\x80\x80слово\xE3\x80\x80", "слово"},  // no-break and ideographic spaces
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},  // zero-width space stays
      {"a  b", "a  b"},
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(trim(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace talvoro
