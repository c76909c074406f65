#include "notes/app_store.h"

#include <thread>

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"
#include "config/local_date.h"
#include "os/files.h"
#include "wm/app_key.h"

namespace talvoro::notes {
namespace {

using testing::read_bytes;
using testing::write_bytes;

std::vector<Json> steps_of(const char* json) {
  return Json::parse(json).get<std::vector<Json>>();
}

std::vector<std::string> names_of(const Recipes& recipes) {
  std::vector<std::string> names;
  for (const auto& [name, recipe] : recipes) names.push_back(name);
  return names;
}

std::vector<std::string> folder_listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(os::path_to_utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class AppStoreTest : public ::testing::Test {
 protected:
  testing::TempAppData appdata;
  std::filesystem::path apps() const { return appdata.data() / "apps"; }
};

TEST_F(AppStoreTest, EveryNameBecomesOneFileInTheAppsFolder) {
  const std::string long_name = std::string(300, 'n') + ".exe";
  struct Case {
    std::string app;
    std::string file;  // recipes file name
  };
  const Case cases[] = {
      {"Notepad", "notepad.exe.recipes.json"},
      {" notepad.EXE ", "notepad.exe.recipes.json"},
      {"../../evil", ".._.._evil.exe.recipes.json"},
      {"a/b\\c:d", "a_b_c_d.exe.recipes.json"},
      {"con", "_con.exe.recipes.json"},
      {"LPT1.exe", "_lpt1.exe.recipes.json"},
      // Cut to 100 characters (the cut itself is app_key's test).
      {long_name, wm::app_key(long_name) + ".recipes.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app.substr(0, 40));
    EXPECT_EQ(recipes_file_path(c.app), apps() / c.file);
    EXPECT_EQ(notes_file_path(c.app).parent_path(), apps());
    // Real files: each saves and loads back under its own key, however the name looks.
    auto saved = store_recipe(c.app, "one", steps_of(R"([{"press": "f5"}])"), "");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, os::path_to_utf8(apps() / c.file));
    EXPECT_EQ(names_of(load_recipes(c.app)), std::vector<std::string>{"one"});
  }
  EXPECT_EQ(wm::app_key(long_name).size(), 100u);
  EXPECT_EQ(folder_listing(appdata.data()), std::vector<std::string>{"apps"});
}

TEST_F(AppStoreTest, TheRecipesFileRoundTripsByteForByte) {
  ASSERT_TRUE(store_recipe("notepad.exe", "  dark \t  theme ",
                           steps_of(R"([{"click": "Вид"}, {"press": {"keys": "ctrl+s", "repeat": 2}},
                                        {"scroll": {"x": 1.5, "y": -3, "amount": -5}}, {"drag": null}, {"type_text": {}}])"),
                           "  switch to dark  "));
  const std::string today = local_date_today();
  const std::string want =
      "{\n \"dark theme\": {\n  \"about\": \"switch to dark\",\n  \"steps\": [\n   {\n"
      "    \"click\": \"Вид\"\n   },\n   {\n    \"press\": {\n     \"keys\": \"ctrl+s\",\n"
      "     \"repeat\": 2\n    }\n   },\n   {\n    \"scroll\": {\n     \"x\": 1.5,\n"
      "     \"y\": -3,\n     \"amount\": -5\n    }\n   },\n   {\n    \"drag\": null\n   },\n"
      "   {\n    \"type_text\": {}\n   }\n  ],\n  \"saved\": \"" +
      today + "\",\n  \"runs\": 0\n }\n}";
  const std::filesystem::path file = recipes_file_path("Notepad");
  EXPECT_EQ(read_bytes(file), want);
  // Loaded and written again: the same bytes.
  ASSERT_TRUE(write_recipes_file("notepad", load_recipes("notepad")));
  EXPECT_EQ(read_bytes(file), want);
  // An empty list deletes the file, and a later load is empty.
  ASSERT_TRUE(write_recipes_file("notepad", {}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(load_recipes("notepad").empty());
}

TEST_F(AppStoreTest, ReplacingLookupAndTheLimit) {
  const auto one = steps_of(R"([{"press": "f5"}])");
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(store_recipe("x", name, one, ""));
  // A recipe with history: runs of any kind are kept, last_run is not.
  Recipes recipes = load_recipes("x");
  recipes[0].second["runs"] = "many";
  recipes[0].second["last_run"] = "2020-01-01";
  ASSERT_TRUE(write_recipes_file("x", recipes));

  ASSERT_TRUE(store_recipe("x", " A ", steps_of(R"([{"press": "f6"}])"), "again"));
  recipes = load_recipes("x");
  // The last recipe took the replaced one's place; the new one is last, in the new letter case.
  EXPECT_EQ(names_of(recipes), (std::vector<std::string>{"c", "b", "A"}));
  EXPECT_EQ(recipes[2].second["runs"], "many");
  EXPECT_FALSE(recipes[2].second.contains("last_run"));
  EXPECT_EQ(recipes[2].second["about"], "again");

  ASSERT_TRUE(store_recipe("x", "dark  theme", one, ""));
  EXPECT_EQ(find_recipe("x", "  DARK THEME\t")->name, "dark theme");
  EXPECT_FALSE(find_recipe("x", "dark  theme"));  // the lookup does not collapse inner blanks
  EXPECT_EQ(store_recipe("x", " \n ", one, "").error(),
            "ValueError: give the recipe a name, e.g. 'dark theme'");

  for (int i = static_cast<int>(load_recipes("x").size()); i < 50; ++i)
    ASSERT_TRUE(store_recipe("x", "r" + std::to_string(i), one, ""));
  EXPECT_EQ(store_recipe("x", "one more", one, "").error(),
            "ValueError: x has 50 recipes already; delete some (save one with no steps)");
  EXPECT_TRUE(store_recipe("x", "B", one, ""));
}

TEST_F(AppStoreTest, ByteOrderMarkDamagedAndForeignFiles) {
  const std::filesystem::path file = recipes_file_path("x");
  struct Case {
    std::string bytes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"a\": {}}", {"a"}},
      {"{\"a\": 1, \"b\": [\"any\"]}", {"a", "b"}},
      {"[{\"a\": {}}]", {}},
      {"{\"a\": {}} trailing", {}},
      {"{\"a\": ", {}},
      {"{\"\xff\": {}}", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    write_bytes(file, c.bytes);
    EXPECT_EQ(names_of(load_recipes("x")), c.names) << c.bytes;
  }
  write_bytes(file, "{\"\xff\": {}}");
  EXPECT_EQ(read_text_file(file), std::nullopt);  // not UTF-8
  write_bytes(file, "\xEF\xBB\xBF");
  EXPECT_EQ(read_text_file(file), "");
  // A damaged file counts as empty: the next save holds only the new recipe.
  write_bytes(file, "{\"old\": ");
  ASSERT_TRUE(store_recipe("x", "new", steps_of(R"([{"press": "f5"}])"), ""));
  EXPECT_EQ(names_of(load_recipes("x")), std::vector<std::string>{"new"});
}

TEST_F(AppStoreTest, ConcurrentSavesKeepEverySave) {
  constexpr int kThreads = 32;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      auto saved = store_recipe("Busy.exe", "recipe " + std::to_string(t),
                                steps_of(R"([{"press": "f5"}, {"wait": "Готово"}])"), "thread");
      if (!saved) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  Recipes recipes = load_recipes("busy.exe");
  ASSERT_EQ(recipes.size(), static_cast<std::size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(find_recipe("busy", "recipe " + std::to_string(t))) << t;
  // Every temporary file went into its rename.
  EXPECT_EQ(folder_listing(apps()), std::vector<std::string>{"busy.exe.recipes.json"});
}

TEST_F(AppStoreTest, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(store_recipe("x", "kept", steps_of(R"([{"press": "f5"}])"), ""));
  const std::string before = read_bytes(recipes_file_path("x"));
  // A folder where the file should be: the rename fails.
  std::filesystem::create_directories(recipes_file_path("y"));
  auto failed = store_recipe("y", "lost", steps_of(R"([{"press": "f5"}])"), "");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("OSError: ")) << failed.error();
  EXPECT_EQ(read_bytes(recipes_file_path("x")), before);
  EXPECT_EQ(folder_listing(apps()), (std::vector<std::string>{"x.exe.recipes.json", "y.exe.recipes.json"}));
}

}  // namespace
}  // namespace talvoro::notes
