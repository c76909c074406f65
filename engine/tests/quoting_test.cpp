#include "base/quoting.h"

#include <string>

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(Quoting, EscapesWhatCouldHideOrEndTheQuote) {
  struct Case {
    std::string text;
    std::string quoted;
    std::string single;
  };
  const Case cases[] = {
      {"foo", "\"foo\"", "'foo'"},
      {"", "\"\"", "''"},
      {"a\"b", "\"a\\\"b\"", "'a\\'b'"},
      {"back\\slash", "\"back\\\\slash\"", "'back\\\\slash'"},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\"", "'t\\tr\\rn\\n'"},
      {std::string("nul\0", 4), "\"nul\\0\"", "'nul\\0'"},
      {"\xD0\x96 \xF0\x9F\x91\x8B", "\"\xD0\x96 \xF0\x9F\x91\x8B\"", "'\xD0\x96 \xF0\x9F\x91\x8B'"},
      // Invisible, separator and combining characters show as their code points.
      {"a\xE2\x80\x8B", "\"a\\u{200b}\"", "'a\\u{200b}'"},
      {"\xC2\xA0", "\"\\u{a0}\"", "'\\u{a0}'"},
      {"e\xCC\x81", "\"e\\u{301}\"", "'e\\u{301}'"},
      {"\x1b", "\"\\u{1b}\"", "'\\u{1b}'"},
      {"'", "\"'\"", "'''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted_text(c.text), c.quoted);
    EXPECT_EQ(single_quoted_text(c.text), c.single);
  }
}

}  // namespace
}  // namespace talvoro
