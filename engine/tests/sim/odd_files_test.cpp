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

}  // namespace
}  // namespace talvoro
