#include <gtest/gtest.h>

#include "base/utf.h"

namespace talvoro {
namespace {

TEST(Utf8Validity, StrictForms) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"Игра", true},
      {"\xEF\xBF\xBD", true},       // U+FFFD itself is a character
      {"\xF0\x9F\x98\x80", true},   // outside the BMP
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"a\x80", false},             // stray continuation byte
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace talvoro
