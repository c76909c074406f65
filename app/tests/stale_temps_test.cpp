// Temporary files that saves killed before their rename left behind: the program's own, found by
// their names, go once they are a minute old, before every write beside them and at start.
#include <functional>

#include <gtest/gtest.h>

#include "access/access_key.h"
#include "client_home.h"
#include "clients/config_files.h"
#include "config/folders.h"
#include "config/settings.h"
#include "engine/engine_status.h"
#include "notes/app_store.h"
#include "vision/icon_labels.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using clients::testing::ClientHome;
using clients::testing::write_file;

struct Planted {
  fs::path path;
  bool stays;
};

// Writes the files and backdates their modification times.
void plant(const std::vector<Planted>& files, const std::vector<std::chrono::seconds>& ages) {
  const auto now = fs::file_time_type::clock::now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_file(files[i].path, "half of a file");
    fs::last_write_time(files[i].path, now - ages[i]);
  }
}

void expect_left(const std::vector<Planted>& files) {
  for (const Planted& f : files) EXPECT_EQ(fs::exists(f.path), f.stays) << f.path;
}

TEST(StaleTemporaries, GoBeforeEveryWriteBesideThem) {
  ClientHome home;
  const fs::path apps = notes::apps_dir();
  const fs::path config = home.home() / ".cursor" / "mcp.json";
  struct Case {
    const char* name;
    fs::path folder;
    std::string ours;   // a temporary file name of that writer
    std::string other;  // a name of the same look that is not its own
    std::function<void()> write;
  } cases[] = {
      {"settings", data_dir(), "settings.json.0123456789abcdef.tmp", "settings.json.tmp",
       [] {
         ASSERT_TRUE(save_settings(Settings{{"fps", 30}}));
       }},
      {"access key", home.root(), ".mcp_key.0123456789abcdef.tmp", ".mcp_key.tmp",
       [&] {
         EXPECT_TRUE(access::write_access_key(home.root(), std::string(clients::testing::kTestKey)).stored);
       }},
      {"notes", apps, "notepad.exe.0123456789abcdef.tmp", "notepad.exe.recipes.0123456789abcdef.tmp",
       [] { ASSERT_TRUE(notes::write_file_replacing(notes::notes_file_path("notepad.exe"), "notes")); }},
      {"recipes", apps, "notepad.exe.recipes.0123456789abcdef.tmp", "notepad.exe.0123456789abcdef.tmp",
       [] {
         notes::Recipes recipes;
         recipes.emplace_back("one", notes::Json::object());
         ASSERT_TRUE(notes::write_recipes_file("notepad.exe", recipes));
       }},
      {"icon names", apps, "notepad.exe.icons.0123456789abcdef.tmp", "notepad.exe.icons.tmp",
       [] { ASSERT_TRUE(notes::write_file_replacing(vision::icon_store_path("notepad.exe"), "[]")); }},
      {"client file", config.parent_path(), "mcp.json.0123456789abcdef.talvoro-tmp", "mcp.json.talvoro-tmp",
       [&] { ASSERT_TRUE(clients::write_config_safely(config, "{}")); }},
      {"client backup", config.parent_path(), "mcp.json.before-talvoro.0123456789abcdef.talvoro-tmp",
       "other.json.0123456789abcdef.talvoro-tmp",
       [&] { ASSERT_TRUE(clients::write_config_safely(config, "{}")); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fresh = c.ours;
    fresh.replace(fresh.find("0123456789abcdef"), 16, "fedcba9876543210");
    const std::vector<Planted> files = {
        {c.folder / c.ours, false}, {c.folder / fresh, true}, {c.folder / c.other, true}};
    plant(files, {std::chrono::seconds(61), std::chrono::seconds(30), std::chrono::seconds(3600)});
    c.write();
    expect_left(files);
  }
}

TEST(StaleTemporaries, GoAtStart) {
  ClientHome home;
  const fs::path apps = notes::apps_dir();
  const fs::path codex = home.home() / ".codex" / "config.toml";
  const fs::path profile = home.home() / ".dsh" / "profiles" / "main";
  write_file(profile / "package.json", "{}");
  const std::vector<Planted> files = {
      {home.root() / ".mcp_key.00000000000000aa.tmp", false},
      {home.root() / "keep.00000000000000aa.tmp", true},
      {apps / "game.exe.icons.00000000000000aa.tmp", false},
      {apps / "_______.exe~295fe203.recipes.00000000000000aa.tmp", false},
      {apps / "game.exe.tmp", true},
      {home.home() / ".claude.json.00000000000000aa.talvoro-tmp", false},
      {home.home() / ".claude.json.before-talvoro.00000000000000aa.talvoro-tmp", false},
      {home.home() / "notes.00000000000000aa.talvoro-tmp", true},
      {codex.parent_path() / "config.toml.00000000000000aa.talvoro-tmp", false},
      {profile / "package.json.00000000000000aa.talvoro-tmp", false},
      {profile / "pnpm-lock.yaml.before-talvoro.00000000000000aa.talvoro-tmp", false},
      {apps / "game.exe.icons.00000000000000bb.tmp", true},  // younger than a minute
  };
  std::vector<std::chrono::seconds> ages(files.size(), std::chrono::seconds(120));
  ages.back() = std::chrono::seconds(5);
  plant(files, ages);
  engine::remove_stale_temporaries();
  expect_left(files);
}

}  // namespace
}  // namespace talvoro
