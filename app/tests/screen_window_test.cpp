#include "tools/screen_window.h"

#include <gtest/gtest.h>

namespace talvoro::tools {
namespace {

map::ListedWindow listed(std::string id, std::string title) {
  map::ListedWindow w;
  w.id = std::move(id);
  w.title = std::move(title);
  return w;
}

TEST(ScreenWindow, NotFoundTextQuotesTheNameWithSingleQuotes) {
  EXPECT_EQ(window_not_found_text("Notepad"), "window 'Notepad' not found");
  EXPECT_EQ(window_not_found_text("say \"hi\""), "window 'say \\'hi\\'' not found");
  EXPECT_EQ(window_not_found_text("a\\b\tc"), "window 'a\\\\b\\tc' not found");
}

TEST(ScreenWindow, TheNoteNamesUpToFiveOtherMatches) {
  EXPECT_EQ(same_name_note({listed("w1", "Notes")}), "");
  EXPECT_EQ(same_name_note({listed("w1", "Notes"), listed("w4", "Notes")}),
            "\n(also titled like it: w4 \"Notes\" -- screen(window=<id>) reads one of them)");
  std::vector<map::ListedWindow> many{listed("w1", "a")};
  for (int i = 2; i <= 8; ++i) many.push_back(listed("w" + std::to_string(i), "b"));
  EXPECT_EQ(same_name_note(many),
            "\n(also titled like it: w2 \"b\", w3 \"b\", w4 \"b\", w5 \"b\", w6 \"b\" -- screen(window=<id>) "
            "reads one "
            "of them)");
  // Forty characters, not bytes.
  std::string long_title;
  for (int i = 0; i < 45; ++i) long_title += "ж";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "ж";
  EXPECT_EQ(same_name_note({listed("w1", "x"), listed("w2", long_title)}),
            "\n(also titled like it: w2 \"" + forty + "\" -- screen(window=<id>) reads one of them)");
}

}  // namespace
}  // namespace talvoro::tools
