/*
 * Checks the text form of an operating system error and how a text is split back into kind and
 * message.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(Error, TextAndReadingBack) {
  EXPECT_EQ(Error::os(5, "Access is denied.").text(), "OSError: [WinError 5] Access is denied.");
  // The split needs a colon followed by a blank. "ValueError:no blank" lacks the blank, so the
  // entire text is kept as the message of a RuntimeError.
  struct Case {
    std::string text;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"PermissionError: paused", ErrorKind::PermissionError, "paused"},
      {"NeedsFocus: click first", ErrorKind::NeedsFocus, "click first"},
      {"something broke", ErrorKind::RuntimeError, "something broke"},
      {"ValueError:no blank", ErrorKind::RuntimeError, "ValueError:no blank"},
  };
  for (const auto& c : cases) {
    Error e = Error::from_text(c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.message, c.message);
  }
}

}  // namespace
}  // namespace talvoro
