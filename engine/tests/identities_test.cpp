#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/composition.h"
#include "compose/identities.h"
#include "compose/text_compare.h"
#include "os/clock.h"

namespace talvoro::compose {
namespace {

using std::chrono::seconds;

VisionElement element(std::string role, std::string name, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                      std::int64_t y2) {
  VisionElement e;
  e.key = vision_key(name, x1, y1, x2, y2);
  e.role = std::move(role);
  e.name = std::move(name);
  e.x1 = x1;
  e.y1 = y1;
  e.x2 = x2;
  e.y2 = y2;
  return e;
}

TEST(TextComparison, ComparableTextsAndTheirSimilarity) {
  const std::pair<const char*, const char*> comparable[] = {
      {"Save As...", "saveas"}, {"E-mail:", "email"}, {"100 %", "100"}, {"Ёлка-2", "ёлка2"}, {"?!…", ""},
      {"ΟΔΟΣ", "οδος"},         {"Ⅻ ½", "ⅻ½"},        {"OK", "ok"},
  };
  for (const auto& [text, expected] : comparable) EXPECT_EQ(comparable_text(text), expected) << text;
  EXPECT_EQ(comparable_text("ΟΔΟΣ"), "οδος");  // the final sigma

  struct Similar {
    const char* a;
    const char* b;
    double ratio;
  };
  const Similar similar[] = {
      {"ok", "0k", 0.5},       {"settings", "setings", 14.0 / 15},
      {"abc", "cba", 1.0 / 3}, {"abab", "ab", 4.0 / 6},
      {"save", "sove", 0.75},  {"ёлка", "ёлки", 0.75},
      {"", "", 0.0},           {"same", "same", 1.0},
  };
  for (const Similar& s : similar) EXPECT_DOUBLE_EQ(text_similarity(s.a, s.b), s.ratio) << s.a << " " << s.b;
}

struct Pass {
  std::vector<VisionElement> composed;
  GoneElements gone;
  double scale = 1.0;
  // One pass of identities and the store, as composition runs them.
  std::vector<VisionElement> run(std::vector<VisionElement> now) {
    keep_identities(now, composed, gone, scale);
    update_gone_elements(gone, composed, now);
    composed = now;
    return now;
  }
};

class Identities : public ::testing::Test {
 protected:
  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
};

TEST_F(Identities, ExactMatchesKeepKeyAndBox) {
  Pass pass;
  const VisionElement save = element("button", "Save", 100, 100, 180, 124);
  pass.run({save});
  // Moved 5 px right: the same key, and the old box, since no edge moved more than 6 px.
  std::vector<VisionElement> now = pass.run({element("button", "Save", 105, 100, 185, 124)});
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0], save);
  // Moved 7 px: the same key still (within 12 px), but its own box.
  now = pass.run({element("button", "Save", 112, 100, 192, 124)});
  EXPECT_EQ(now[0].key, save.key);
  EXPECT_EQ(now[0].x1, 112);
  // Beyond 12 px and with no vanished element near enough, a fresh key.
  now = pass.run({element("button", "Save", 140, 100, 220, 124)});
  EXPECT_NE(now[0].key, save.key);
}

TEST_F(Identities, ReidentificationBySimilarTextRoleAndDistance) {
  struct Case {
    const char* what;
    VisionElement before;
    VisionElement now;
    bool same_key;
    std::string name_after;
  };
  const Case cases[] = {
      {"Sove is Save misread (0.75)", element("button", "Save", 100, 100, 180, 124),
       element("button", "Sove", 100, 100, 180, 124), true, "Sove"},
      {"equal comparable texts take the old name exactly", element("button", "Save:", 100, 100, 180, 124),
       element("button", "Save", 100, 101, 180, 124), true, "Save:"},
      {"too different a text", element("button", "Open", 100, 100, 180, 124),
       element("button", "Save", 100, 100, 180, 124), false, "Save"},
      {"OK and 0K are only half alike", element("button", "OK", 100, 100, 130, 124),
       element("button", "0K", 100, 100, 130, 124), false, "0K"},
      {"an icon with a count and one without", element("icon", "", 100, 100, 132, 132),
       element("icon", "3", 110, 100, 142, 132), true, "3"},
      {"an unnamed control is no unnamed icon", element("icon", "", 100, 100, 132, 132),
       element("control", "", 110, 100, 142, 132), false, ""},
      {"beyond 16 px", element("button", "Save", 100, 100, 180, 124),
       element("button", "Sove", 117, 100, 197, 124), false, "Sove"},
  };
  for (const Case& c : cases) {
    Pass pass;
    pass.run({c.before});
    std::vector<VisionElement> now = pass.run({c.now});
    ASSERT_EQ(now.size(), 1u) << c.what;
    EXPECT_EQ(now[0].key == c.before.key, c.same_key) << c.what;
    EXPECT_EQ(now[0].name, c.name_after) << c.what;
  }
}

TEST_F(Identities, CandidatesAreTakenOnceAndTheBestScoreWins) {
  Pass pass;
  const VisionElement near = element("button", "Save", 100, 100, 180, 124);
  const VisionElement far = element("button", "Save", 100, 112, 180, 136);
  pass.run({near, far});
  // Both vanish under new texts; the nearer candidate scores higher for the first new element,
  // and the other new element can only take what is left.
  std::vector<VisionElement> now = pass.run(
      {element("button", "Sove", 100, 102, 180, 126), element("button", "Savo", 100, 110, 180, 134)});
  EXPECT_EQ(now[0].key, near.key);
  EXPECT_EQ(now[1].key, far.key);

  // Two elements read alike in one cell: the second key ends in "+", a third in "++".
  Pass twins;
  now = twins.run({element("button", "OK", 100, 100, 130, 124), element("button", "OK", 101, 100, 131, 124),
                   element("button", "OK", 102, 100, 132, 124)});
  EXPECT_EQ(now[1].key, now[0].key + "+");
  EXPECT_EQ(now[2].key, now[0].key + "++");
}

TEST_F(Identities, ALabelKeepsTheRoleItHad) {
  Pass pass;
  const VisionElement button = element("button", "Apply", 100, 100, 160, 124);
  pass.run({button});
  std::vector<VisionElement> now = pass.run({element("text", "Apply", 104, 104, 156, 120)});
  EXPECT_EQ(now[0].key, button.key);
  EXPECT_EQ(now[0].role, "button");
}

TEST_F(Identities, TheStoreOfVanishedElements) {
  Pass pass;
  const VisionElement ok = element("button", "OK", 100, 100, 140, 124);
  const VisionElement other = element("text", "Status", 300, 100, 360, 116);
  pass.run({ok, other});
  // Missing for one pass, back with a similar text in the next.
  pass.run({other});
  EXPECT_EQ(pass.gone.size(), 1u);
  clock_.advance(seconds(10));
  std::vector<VisionElement> now = pass.run({element("button", "OK.", 100, 100, 140, 124), other});
  EXPECT_EQ(now[0].key, ok.key);
  EXPECT_EQ(now[0].name, "OK");
  EXPECT_TRUE(pass.gone.empty());

  // Vanished again: a new time; exactly 30 s later it is still remembered, a moment later not.
  pass.run({other});
  const os::SteadyTime second_vanishing = pass.gone.at(ok.key).time;
  EXPECT_EQ(second_vanishing, clock_.now());
  clock_.advance(seconds(30));
  pass.run({other});
  EXPECT_TRUE(pass.gone.contains(ok.key));
  clock_.advance(std::chrono::milliseconds(1));
  pass.run({other});
  EXPECT_FALSE(pass.gone.contains(ok.key));
  now = pass.run({ok, other});
  EXPECT_EQ(now[0].key, ok.key);  // the fresh key happens to be the same text and cell

  // 650 vanish at once: 600 stay.
  Pass page;
  std::vector<VisionElement> many;
  for (int i = 0; i < 650; ++i)
    many.push_back(element("text", "line " + std::to_string(i), 0, i * 20, 100, i * 20 + 16));
  page.run(many);
  page.run({});
  EXPECT_EQ(page.gone.size(), 600u);
}

TEST_F(Identities, AnElementAwayLongerThan30sIsNotRecognisedByASimilarText) {
  Pass pass;
  const VisionElement save = element("button", "Save", 100, 100, 180, 124);
  pass.run({save});
  pass.run({});
  clock_.advance(seconds(31));
  pass.run({});
  std::vector<VisionElement> now = pass.run({element("button", "Sove", 100, 100, 180, 124)});
  EXPECT_NE(now[0].key, save.key);
}

}  // namespace
}  // namespace talvoro::compose
