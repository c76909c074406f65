#include "read/text_tidy.h"

#include <gtest/gtest.h>

namespace talvoro::read {
namespace {

TEST(TextTidy, LineBreaksAndDocumentCleanUp) {
  struct Case {
    const char* what;
    std::string text, normalized, tidy;
  };
  const Case cases[] = {
      {"Windows and old Mac line ends", "a\r\nb\rc\n", "a\nb\nc\n", "a\nb\nc"},
      {"a run of blank lines becomes one empty line", "one\n\n \n\t\ntwo", "one\n\n \n\t\ntwo", "one\n\ntwo"},
      {"trailing blanks go, leading ones stay", "  indented  \nnext\u00a0", "  indented  \nnext\u00a0",
       "  indented\nnext"},
      {"object replacement characters vanish", "pic\xEF\xBF\xBC ture\n\xEF\xBF\xBC\nend",
       "pic\xEF\xBF\xBC ture\n\xEF\xBF\xBC\nend", "pic ture\n\nend"},
      {"no line breaks at either end", "\n\n\r\nbody\n\n", "\n\n\nbody\n\n", "body"},
      {"only blank lines", " \n\n", " \n\n", ""},
      {"nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_line_breaks(c.text), c.normalized) << c.what;
    EXPECT_EQ(tidy_document_text(normalize_line_breaks(c.text)), c.tidy) << c.what;
  }
  EXPECT_EQ(os_error_text("no such element"), "OSError: no such element");
}

}  // namespace
}  // namespace talvoro::read
