#include <gtest/gtest.h>

#include <set>

#include "base/role_words.h"

namespace talvoro::uia {
namespace {

TEST(RoleWords, TableHasFortyOneDistinctWords) {
  RoleWords words = uia_role_words();
  ASSERT_EQ(words.size(), 41u);
  std::set<std::string_view> distinct;
  for (auto& [type, word] : words) {
    EXPECT_GE(type, 50000);
    EXPECT_LE(type, 50040);
    distinct.insert(word);
  }
  EXPECT_EQ(distinct.size(), 41u);
}

TEST(RoleWords, Lookup) {
  RoleWords words = uia_role_words();
  struct Case {
    std::int32_t type;
    std::string_view word;
  };
  for (Case c : {Case{50000, "button"},
                 {50003, "combo"},
                 {50005, "link"},
                 {50007, "item"},
                 {50018, "tabs"},
                 {50019, "tab"},
                 {50025, "custom"},
                 {50029, "cell"},
                 {50030, "doc"},
                 {50033, "pane"},
                 {50039, "zoom"},
                 {50040, "appbar"},
                 {49999, "custom"},
                 {50041, "custom"},
                 {0, "custom"}})
    EXPECT_EQ(role_word(words, c.type), c.word) << c.type;
}

TEST(RoleWords, Sets) {
  RoleSets sets = build_role_sets();
  EXPECT_EQ(sets.skipped_roles.words.size(), 3u);
  EXPECT_EQ(sets.interactive_roles.words.size(), 16u);
  EXPECT_EQ(sets.container_roles.words.size(), 17u);
  struct Case {
    std::string_view word;
    bool skipped, interactive, container;
  };
  for (Case c : {Case{"scrollbar", true, false, false},
                 {"separator", true, false, false},
                 {"thumb", true, false, false},
                 {"date", false, true, false},
                 {"tab", false, true, false},
                 {"tabs", false, false, true},
                 {"custom", false, false, true},
                 {"cell", false, true, false},
                 {"image", false, false, false},
                 {"text", false, false, false},
                 {"calendar", false, false, false},
                 {"progress", false, false, false},
                 {"tooltip", false, false, false},
                 {"zoom", false, false, false},
                 {"Button", false, false, false},
                 {"button ", false, false, false},
                 {"titlebar", false, false, true}}) {
    EXPECT_EQ(sets.skipped_roles.contains(c.word), c.skipped) << c.word;
    EXPECT_EQ(sets.interactive_roles.contains(c.word), c.interactive) << c.word;
    EXPECT_EQ(sets.container_roles.contains(c.word), c.container) << c.word;
  }
  // Every table word outside the three sets is one of the six plain ones.
  std::set<std::string_view> plain;
  for (auto& [type, word] : uia_role_words())
    if (!sets.skipped_roles.contains(word) && !sets.interactive_roles.contains(word) &&
        !sets.container_roles.contains(word))
      plain.insert(word);
  EXPECT_EQ(plain, (std::set<std::string_view>{"calendar", "image", "progress", "text", "tooltip", "zoom"}));
  EXPECT_TRUE(sets.own_overlay_classes.contains("talvoro_indicator"));
  EXPECT_TRUE(sets.own_overlay_classes.contains("talvoro_highlight"));
  EXPECT_FALSE(sets.own_overlay_classes.contains("talvoro_indicator2"));
}

}  // namespace
}  // namespace talvoro::uia
