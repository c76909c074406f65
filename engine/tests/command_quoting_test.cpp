// Windows command lines: each argument quoted so that CommandLineToArgvW's rules read back the
// same argument, however many blanks, quotes and backslashes it holds.

#include <gtest/gtest.h>

#include "base/command_quoting.h"

namespace talvoro {
namespace {

TEST(CommandQuoting, EveryArgumentArrivesWhole) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "a\\\"b"},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"back\\\\\"quote", "back\\\\\\\\\\\"quote"},
      {"C:\\a b\\\\", "\"C:\\a b\\\\\\\\\""},
      {"x\" & calc & \"", "\"x\\\" & calc & \\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(quote_command_argument(c.argument), c.quoted);
    // Read back as the program's second argument.
    std::vector<std::string> read = split_command_line("prog.exe " + quote_command_argument(c.argument));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], c.argument);
    // The flag may change the quoted form, so the test compares just what is read back.
    read = split_command_line("prog.exe " + quote_command_argument(c.argument, true));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], c.argument);
  }
}

TEST(CommandQuoting, TheProgramNameIsReadWithoutEscapes) {
  EXPECT_EQ(split_command_line("\"C:\\Program Files\\x.exe\" a \"b c\""),
            (std::vector<std::string>{"C:\\Program Files\\x.exe", "a", "b c"}));
  // The program name ends at the blank and keeps its last backslash. In the argument the first
  // quote opens, each doubled quote inside gives one literal quote, and the last one closes.
  EXPECT_EQ(split_command_line("C:\\x\\y.exe\\ \"\"\"a\"\"\""),
            (std::vector<std::string>{"C:\\x\\y.exe\\", "\"a\""}));
  EXPECT_EQ(join_command_line({"C:\\Program Files\\x.exe", "one two", "/select,x"}),
            "\"C:\\Program Files\\x.exe\" \"one two\" /select,x");
}

}  // namespace
}  // namespace talvoro
