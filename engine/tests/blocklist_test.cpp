#include "blocklist/blocklist.h"

#include <gtest/gtest.h>

#include "os/env.h"

namespace talvoro::blocklist {
namespace {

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
      // Spellings Windows reads as the same program.
      {std::nullopt, {"notepad.exe"}, "notepad.exe.", true},
      {std::nullopt, {"notepad.exe"}, "NOTEPAD.EXE. . .", true},
      {std::nullopt, {"notepad.exe"}, "notepad.exe  ..", true},
      {std::nullopt, {"notepad.exe"}, "notepad.", true},
      {std::nullopt, {"notepad.exe"}, "notepad.exe::$DATA", true},
      {std::nullopt, {"notepad.exe"}, "notepad.exe:stream", true},
      {std::nullopt, {"notepad.exe"}, "C:notepad.exe", true},
      {std::nullopt, {"notepad.exe"}, "\\\\?\\C:\\Windows\\notepad.exe", true},
      {std::nullopt, {"notepad.exe"}, "\\\\.\\C:\\Windows\\NotePad.Exe.", true},
      {std::nullopt, {"notepad.exe"}, "notepad.exe.txt", false},
      {std::nullopt, {"notepad.exe"}, "notepad2.exe", false},
      {std::nullopt, {"cmd.exe."}, "cmd.exe", true},  // an entry spelt so
      {std::nullopt, {"cmd.exe."}, "cmd", true},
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

TEST(Blocklist, RebuildFromSettingsTakesTheStringElementsOfBlock) {
  os::ScopedEnvVar env("TALVORO_BLOCK", std::nullopt);
  rebuild_blocklist_from_settings(Settings::parse(R"({"block": ["a.exe", 3, null, "B", ["c"]]})"));
  EXPECT_TRUE(is_blocked_app("a"));
  EXPECT_TRUE(is_blocked_app("b.exe"));
  EXPECT_FALSE(is_blocked_app("c"));
  EXPECT_FALSE(is_blocked_app("3"));
  rebuild_blocklist_from_settings(Settings::parse(R"({"block": "a.exe"})"));
  EXPECT_FALSE(is_blocked_app("a.exe"));
  EXPECT_TRUE(is_blocked_app("tarkov"));
}

TEST(Blocklist, FirstUseReadsTheEnvironmentAndARebuildReplacesTheList) {
  std::optional<os::ScopedEnvVar> env;
  env.emplace("TALVORO_BLOCK", " Game.exe ,");
  BlocklistSlot slot;
  EXPECT_TRUE(slot.is_blocked("game"));
  EXPECT_TRUE(slot.is_blocked("tarkov"));
  EXPECT_FALSE(slot.is_blocked("user.exe"));

  env.reset();
  env.emplace("TALVORO_BLOCK", "Other");
  slot.rebuild({"User"});
  EXPECT_TRUE(slot.is_blocked("user.exe"));
  EXPECT_TRUE(slot.is_blocked("other.exe"));
  EXPECT_FALSE(slot.is_blocked("game.exe"));

  slot.rebuild({});
  EXPECT_TRUE(slot.is_blocked("BattlEye.exe"));
  EXPECT_TRUE(slot.is_blocked("other"));
  EXPECT_FALSE(slot.is_blocked("user.exe"));
}

TEST(Blocklist, ProcessWideListFollowsRebuilds) {
  os::ScopedEnvVar env("TALVORO_BLOCK", std::nullopt);
  rebuild_blocklist({"Mine.exe"});
  EXPECT_TRUE(is_blocked_app("MINE"));
  EXPECT_TRUE(is_blocked_app("tarkov.exe"));
  EXPECT_FALSE(is_blocked_app(""));
  rebuild_blocklist({});
  EXPECT_FALSE(is_blocked_app("mine.exe"));
}

}  // namespace
}  // namespace talvoro::blocklist
