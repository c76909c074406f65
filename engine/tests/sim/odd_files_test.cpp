// Files of the program's names that are no regular files: a pipe must not hold a start for good.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../temp_folder.h"
#include "config/settings.h"
#include "os/files.h"

namespace talvoro {
namespace {

TEST(OddFiles, APipeOrAFolderIsRefusedAtOnceAndSettingsFallBackToDefaults) {
  testing::TempAppData app_data;
  const auto settings = app_data.data() / "settings.json";
  std::filesystem::create_directories(app_data.data());
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path&);
  };
  const Case cases[] = {
      {"pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(settings);
    // Nobody writes to the pipe: a read that waited for a writer would never return.
    auto bytes = os::read_file_bytes(settings);
    ASSERT_FALSE(bytes);
    EXPECT_FALSE(bytes.error().not_found);
    EXPECT_EQ(load_settings(), Settings::object());
    std::filesystem::remove(settings);
  }
}

TEST(OddFiles, AFileLongerThanItsBoundIsRefusedFromItsSize) {
  testing::TempFolder folder;
  const auto file = folder.path() / "big";
  testing::write_bytes(file, "0123456789");
  struct Case {
    std::size_t bound;
    bool read;
  };
  for (const Case& c : {Case{10, true}, Case{11, true}, Case{9, false}, Case{0, false}}) {
    SCOPED_TRACE(c.bound);
    auto bytes = os::read_file_bytes(file, c.bound);
    ASSERT_EQ(bytes.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(*bytes, "0123456789");
    } else {
      EXPECT_TRUE(bytes.error().too_large);
      EXPECT_EQ(bytes.error().text(), "the file is larger than " + std::to_string(c.bound) + " bytes");
    }
  }
  // A sparse file of a gigabyte is refused without a gigabyte being read.
  std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
  auto huge = os::read_file_bytes(file, 4096);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().too_large);
}

TEST(OddFiles, SettingsOverAMebibyteAreTheDefaultsAndASaveKeepsThemAside) {
  testing::TempAppData app_data;
  const auto settings = app_data.data() / "settings.json";
  const std::string big = R"({"readonly": true, "pad": ")" + std::string(1024 * 1024, 'x') + R"("})";
  testing::write_bytes(settings, big);
  EXPECT_EQ(load_settings(), Settings::object());
  Settings update = Settings::object();
  update["fps"] = 5;
  ASSERT_TRUE(save_settings(update));
  EXPECT_EQ(load_settings(), update);
  auto kept = os::read_file_bytes(app_data.data() / "settings.json.too-large");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, big);
}

}  // namespace
}  // namespace talvoro
