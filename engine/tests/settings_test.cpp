#include "config/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "config/setting_values.h"
#include "temp_folder.h"

namespace talvoro {
namespace {

using testing::read_bytes;
using testing::TempAppData;
using testing::write_bytes;

std::vector<std::string> file_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Settings, FirstSaveCreatesTheFolderAndWritesTheExactFile) {
  TempAppData app_data;
  ASSERT_FALSE(std::filesystem::exists(app_data.data()));
  EXPECT_TRUE(load_settings().empty());

  Settings updates = Settings::object();
  updates["language"] = "ru";
  updates["port"] = 9000;
  updates["block"] = {"game.exe", "Игра.exe"};
  updates["indicator_pos"] = {10, -20};
  updates["readonly"] = true;
  updates["voice_mic"] = "";
  updates["fps"] = 30.5;
  ASSERT_TRUE(save_settings(updates));

  EXPECT_EQ(read_bytes(app_data.data() / "settings.json"),
            "{\n"
            "  \"language\": \"ru\",\n"
            "  \"port\": 9000,\n"
            "  \"block\": [\n"
            "    \"game.exe\",\n"
            "    \"Игра.exe\"\n"
            "  ],\n"
            "  \"indicator_pos\": [\n"
            "    10,\n"
            "    -20\n"
            "  ],\n"
            "  \"readonly\": true,\n"
            "  \"voice_mic\": \"\",\n"
            "  \"fps\": 30.5\n"
            "}");
  EXPECT_EQ(file_names(app_data.data()), std::vector<std::string>{"settings.json"});
}

TEST(Settings, EmptyDocumentIsTwoBraces) {
  TempAppData app_data;
  ASSERT_TRUE(save_settings(Settings::object()));
  EXPECT_EQ(read_bytes(app_data.data() / "settings.json"), "{}");
}

TEST(Settings, SavesKeepKeyOrderAndAppendNewKeys) {
  TempAppData app_data;
  write_bytes(app_data.data() / "settings.json", R"({"language": "en", "port": 8000, "voice": true})");
  set_setting("port", 9000);
  set_setting("hotkey", false);
  EXPECT_EQ(read_bytes(app_data.data() / "settings.json"),
            "{\n  \"language\": \"en\",\n  \"port\": 9000,\n  \"voice\": true,\n  \"hotkey\": false\n}");
}

TEST(Settings, ReadingRule) {
  struct Case {
    std::string bytes;
    std::string want;  // compact JSON of what load_settings gives
  };
  const Case cases[] = {
      {R"({"b": 1, "a": 2})", R"({"b":1,"a":2})"},
      {"\xEF\xBB\xBF{\"a\": 1}", R"({"a":1})"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}", R"({"a":1})"},
      {"\xEF\xBB\xBF \xEF\xBB\xBF{\"a\": 1}", "{}"},  // only marks at the very start are dropped
      {" {\"a\": 1} ", R"({"a":1})"},
      {"[1, 2]", "{}"},
      {"\"text\"", "{}"},
      {"null", "{}"},
      {"{\"a\": ", "{}"},
      {"{\"a\": 1} x", "{}"},
      {"", "{}"},
      {"{\"a\": \"\xC3\x28\"}", "{}"},  // not UTF-8
      {"{\"a\": 1 /* note */}", "{}"},
      {"{\"name\": \"Терминал\"}", R"({"name":"Терминал"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_settings(c.bytes).dump(), c.want) << c.bytes;
}

TEST(Settings, UnusableFileIsReplacedByTheSavedKeysOnly) {
  for (const char* bytes : {"[1, 2]", "{broken", "\xEF\xBB\xBF\xEF\xBB\xBF{\"port\": 1}"}) {
    TempAppData app_data;
    write_bytes(app_data.data() / "settings.json", bytes);
    set_setting("readonly", true);
    std::string want = std::string(bytes).find("port") != std::string::npos
                           ? "{\n  \"port\": 1,\n  \"readonly\": true\n}"
                           : "{\n  \"readonly\": true\n}";
    EXPECT_EQ(read_bytes(app_data.data() / "settings.json"), want) << bytes;
  }
}

TEST(Settings, AFolderOfTheFilesNameGivesTheDefaults) {
  TempAppData app_data;
  std::filesystem::create_directories(app_data.data() / "settings.json" / "inside");
  EXPECT_EQ(load_settings(), Settings::object());
  EXPECT_FALSE(save_settings(Settings{{"port", 9000}}));  // the folder is not replaced
  EXPECT_TRUE(std::filesystem::is_directory(app_data.data() / "settings.json"));
}

// Without one lock around read-merge-write, two threads read the same old file and the later rename
// drops the other's key; with one shared temporary name, one thread renames in the other's
// half-written file.
TEST(Settings, ConcurrentSavesLoseNothing) {
  TempAppData app_data;
  constexpr int kThreads = 6;
  constexpr int kSaves = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kSaves; ++i) {
        Settings updates = Settings::object();
        updates[fmt::format("k{}_{}", t, i)] = i;
        EXPECT_TRUE(save_settings(updates));
      }
    });
  }
  for (auto& th : threads) th.join();
  Settings stored = parse_settings(read_bytes(app_data.data() / "settings.json"));
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kSaves));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kSaves; ++i) EXPECT_EQ(setting_integer(stored, fmt::format("k{}_{}", t, i)), i);
  EXPECT_EQ(file_names(app_data.data()), std::vector<std::string>{"settings.json"});
}

TEST(Settings, FailedRenameKeepsTheOldFileAndReportsTheError) {
  TempAppData app_data;
  // A non-empty folder named settings.json cannot be replaced by a file.
  write_bytes(app_data.data() / "settings.json" / "inside", "x");
  Settings updates = Settings::object();
  updates["port"] = 9000;
  auto saved = save_settings(updates);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::OSError);
  EXPECT_FALSE(saved.error().message.empty());
  EXPECT_EQ(read_bytes(app_data.data() / "settings.json" / "inside"), "x");
  EXPECT_EQ(file_names(app_data.data()), std::vector<std::string>{"settings.json"});
  set_setting("port", 9001);  // dropped quietly
}

TEST(Settings, FolderThatCannotBeCreatedIsAnError) {
  TempAppData app_data;
  write_bytes(app_data.root() / "Talvoro", "a file where the folder should be");
  auto saved = save_settings(Settings::object());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::OSError);
}

TEST(Settings, TemporaryFilesOfUnfinishedSavesOlderThanAMinuteAreRemoved) {
  TempAppData app_data;
  std::filesystem::create_directories(app_data.data());
  const auto now = std::filesystem::file_time_type::clock::now();
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool stays;
  } cases[] = {
      {"settings.json.00ff12ab34cd56ef.tmp", std::chrono::seconds(61), false},
      {"settings.json.0123456789abcdef.tmp", std::chrono::seconds(3600), false},
      {"settings.json.fedcba9876543210.tmp", std::chrono::seconds(30), true},  // a save may be running
      {"settings.json", std::chrono::seconds(3600), true},
      {"settings.json.tmp", std::chrono::seconds(3600), true},
      {"settings.json.0123456789abcdeg.tmp", std::chrono::seconds(3600), true},
      {"settings.json.0123456789abcde.tmp", std::chrono::seconds(3600), true},
      {"notes.json.0123456789abcdef.tmp", std::chrono::seconds(3600), true},
  };
  for (const Case& c : cases) {
    write_bytes(app_data.data() / c.name, "{}");
    std::filesystem::last_write_time(app_data.data() / c.name, now - c.age);
  }
  remove_stale_settings_temps();
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(app_data.data() / c.name), c.stays) << c.name;
}

TEST(Settings, NonObjectUpdatesAreRefused) {
  TempAppData app_data;
  auto saved = save_settings(Settings::array());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::ValueError);
  EXPECT_FALSE(std::filesystem::exists(app_data.data() / "settings.json"));
}

TEST(SettingValues, BoolKeysUseTheirOwnDefault) {
  const Settings empty = Settings::object();
  const Settings wrong = parse_settings(
      R"({"start_hidden": 1, "readonly": "true", "voice": null, "detector": 0, "indicator": "no"})");
  struct Case {
    const char* key;
    bool want;
  };
  const Case cases[] = {
      {"detector", true},       {"hybrid", true},        {"detector_cpu", false}, {"indicator", true},
      {"hotkey", true},         {"start_hidden", false}, {"answer_panel", true},  {"share_overlays", false},
      {"allow_takeover", true}, {"readonly", false},     {"voice", false},        {"voice_send", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setting_bool(empty, c.key), c.want) << c.key;
    EXPECT_EQ(setting_bool(wrong, c.key), c.want) << c.key;
  }
  const Settings set = parse_settings(R"({"start_hidden": true, "detector": false})");
  EXPECT_TRUE(setting_bool(set, "start_hidden"));
  EXPECT_FALSE(setting_bool(set, "detector"));
  EXPECT_FALSE(setting_bool(empty, "anything", false));
}

TEST(SettingValues, TypeRules) {
  const Settings s = parse_settings(R"({
    "fps": 30, "neg": -5, "frac": 30.5, "whole_float": 30.0, "big": 9223372036854775808,
    "max": 9223372036854775807, "text": " auto ", "num_text": 5,
    "block": ["a.exe", 1, null, "b.exe", ["c.exe"]], "not_list": "a.exe"})");
  EXPECT_EQ(setting_integer(s, "fps"), 30);
  EXPECT_EQ(setting_integer(s, "neg"), -5);
  EXPECT_EQ(setting_integer(s, "frac"), std::nullopt);
  EXPECT_EQ(setting_integer(s, "whole_float"), std::nullopt);
  EXPECT_EQ(setting_integer(s, "big"), std::nullopt);
  EXPECT_EQ(setting_integer(s, "max"), INT64_MAX);
  EXPECT_EQ(setting_integer(s, "text"), std::nullopt);
  EXPECT_EQ(setting_int(s, "frac", 60), 60);
  EXPECT_EQ(setting_str(s, "text", "x"), " auto ");
  EXPECT_EQ(setting_str(s, "num_text", "auto"), "auto");
  EXPECT_EQ(setting_str(s, "missing", "auto"), "auto");
  EXPECT_EQ(setting_text(s, "missing"), std::nullopt);
  EXPECT_EQ(setting_str_list(s, "block"), (std::vector<std::string>{"a.exe", "b.exe"}));
  EXPECT_TRUE(setting_str_list(s, "not_list").empty());
  EXPECT_TRUE(setting_str_list(s, "missing").empty());
}

}  // namespace
}  // namespace talvoro
