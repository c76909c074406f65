#include "blocklist/blocklist.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace talvoro::blocklist {
namespace {

void set_block_env(const char* value) {
#ifdef _WIN32
  _putenv_s("TALVORO_BLOCK", value ? value : "");
#else
  if (value) {
    setenv("TALVORO_BLOCK", value, 1);
  } else {
    unsetenv("TALVORO_BLOCK");
  }
#endif
}

class BlockEnv : public ::testing::Test {
 protected:
  void TearDown() override { set_block_env(nullptr); }
};

TEST(Blocklist, Table) {
  struct Case {
    std::optional<std::string> env;
    std::vector<std::string> user;
    std::string name;
    bool blocked;
  };
  const Case cases[] = {
      {std::nullopt, {}, "Tarkov.EXE", true},
      {std::nullopt, {}, "tarkov.exe", true},
      {std::nullopt, {}, "tarkov", true},
      {std::nullopt, {}, "TARKOV", true},
      {std::nullopt, {}, "tarkov.exe ", true},  // through the stem
      {std::nullopt, {}, " BattlEye.exe", true},
      {std::nullopt, {}, "BEService_x64", true},
      {std::nullopt, {}, "EscapeFromTarkov_BE.exe", true},
      {std::nullopt, {}, "notepad.exe", false},
      {std::nullopt, {}, "", false},
      {std::nullopt, {}, "tarkov.ex", false},
      {"Foo", {}, "foo.exe", true},
      {"Foo", {}, "foo", true},
      {std::nullopt, {"Foo"}, "FOO.EXE", true},
      {std::nullopt, {"Bar.exe"}, "bar.exe", true},
      {std::nullopt, {"Bar.exe"}, "BAR.EXE", true},
      {std::nullopt, {"Bar.exe"}, "bar", true},
      {std::nullopt, {"Bar.exe"}, "bar.exe.exe", false},
      {std::nullopt, {" ", ""}, "", false},
      {std::nullopt, {".exe"}, "", false},  // an entry of just ".exe" never blocks the empty name
      {std::nullopt, {".exe"}, ".EXE", true},
      {std::nullopt, {"\u00c4RGER.exe"}, "\u00e4rger", true},  // Unicode lower-casing
      {"\u00a0Spiel.exe\u3000", {}, "SPIEL", true},            // and white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blocks(build_blocklist(c.user, c.env), c.name), c.blocked)
        << c.env.value_or("(unset)") << " / " << c.name;
  }
}

TEST(Blocklist, EnvironmentPiecesAreTrimmedAndEmptyOnesSkipped) {
  Blocklist list = build_blocklist({"  "}, std::string(" a.exe ,, B.EXE,"));
  std::unordered_set<std::string> expected = builtin_blocked_apps();
  expected.insert("a.exe");
  expected.insert("b.exe");
  EXPECT_EQ(list.names, expected);
  EXPECT_EQ(list.stems.size(), 8u);
  EXPECT_TRUE(list.stems.contains("beservice_x64"));
}

TEST(Blocklist, SettingNamesAreItsStringElements) {
  using nlohmann::json;
  EXPECT_EQ(block_setting_names(json::parse(R"(["a.exe", 3, null, "B", ["c"]])")),
            (std::vector<std::string>{"a.exe", "B"}));
  EXPECT_TRUE(block_setting_names(json("a.exe")).empty());
  EXPECT_TRUE(block_setting_names(json()).empty());
}

TEST_F(BlockEnv, FirstUseReadsTheEnvironmentAndARebuildReplacesTheList) {
  set_block_env(" Game.exe ,");
  BlocklistSlot slot;
  EXPECT_TRUE(slot.is_blocked("game"));
  EXPECT_TRUE(slot.is_blocked("tarkov"));
  EXPECT_FALSE(slot.is_blocked("user.exe"));

  set_block_env("Other");
  slot.rebuild({"User"});
  EXPECT_TRUE(slot.is_blocked("user.exe"));
  EXPECT_TRUE(slot.is_blocked("other.exe"));
  EXPECT_FALSE(slot.is_blocked("game.exe"));

  slot.rebuild({});
  EXPECT_TRUE(slot.is_blocked("BattlEye.exe"));
  EXPECT_TRUE(slot.is_blocked("other"));
  EXPECT_FALSE(slot.is_blocked("user.exe"));
}

TEST_F(BlockEnv, ProcessWideListFollowsRebuilds) {
  set_block_env(nullptr);
  rebuild_blocklist({"Mine.exe"});
  EXPECT_TRUE(is_blocked_app("MINE"));
  EXPECT_TRUE(is_blocked_app("tarkov.exe"));
  EXPECT_FALSE(is_blocked_app(""));
  rebuild_blocklist({});
  EXPECT_FALSE(is_blocked_app("mine.exe"));
}

}  // namespace
}  // namespace talvoro::blocklist
