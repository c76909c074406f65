#include "ocrtext/key_labels.h"

#include <gtest/gtest.h>

#include "ocrtext/key_words.h"

namespace talvoro::ocrtext {
namespace {

TEST(KeyLabelText, Table) {
  struct Case {
    const char* text;
    bool label;
  };
  const Case cases[] = {
      {"Ctrl+Shift+S", true},
      {"F12", true},
      {"Page Up", true},
      {"Alt + F4", true},
      {"100", true},
      {"f24", true},
      {"Esc", true},
      {"Win+.", true},
      {"+", true},
      {"\tEnter\x1c", true},
      {"Open", false},
      {"f1x", false},
      {"", false},
      {"  ", false},
      {"Ctrl+Ä", false},
      {"Ctrl+é", false},
      {"Shift+Clicks", false},
      {"f", true},
      {"NumPad 7", true},
      {"Ctrl++", true},
  };
  for (const Case& c : cases) EXPECT_EQ(key_label_text(c.text), c.label) << c.text;
}

TEST(KeyWords, ExactWordsInOrder) {
  EXPECT_TRUE(is_key_word("prtsc"));
  EXPECT_TRUE(is_key_word("\\"));
  EXPECT_FALSE(is_key_word("Home"));
  EXPECT_EQ(KEY_WORDS[51], "arrow");
  EXPECT_EQ(KEY_WORDS[63], "\\");
}

}  // namespace
}  // namespace talvoro::ocrtext
