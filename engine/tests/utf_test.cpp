#include "base/utf.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(Utf, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"Блокнот", "Блокнот"},
      {u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},
      {std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xD83D)}, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(Utf, Utf8ToUtf16ReplacesMalformedBytes) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"Notepad", u"Notepad"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82", u"\uFFFD\uFFFD"},          // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
}

TEST(Utf, LengthCountsCodePoints) { EXPECT_EQ(utf8_length("Окно 1"), 6u); }

}  // namespace
}  // namespace talvoro
