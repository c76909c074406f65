// Temporary files of saves that never finished: removed once old, but never while their writer
// still runs, whatever their age looks like after a jump of the wall clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>

#include "../temp_folder.h"
#include "config/temp_name.h"
#include "os/files.h"
#include "os/shell.h"

namespace talvoro {
namespace {

std::filesystem::path temp_of(const std::filesystem::path& dir, std::uint64_t pid) {
  return dir / fmt::format("settings.json.{:08x}0badf00d.tmp", pid);
}

TEST(StaleTemps, AnOldTemporaryGoesOnlyWhenItsWriterHasEnded) {
  testing::TempFolder folder;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);

  struct Case {
    const char* what;
    std::filesystem::path file;
    bool old;
    bool stays;
  };
  const Case cases[] = {
      {"this process's own, old", temp_of(folder.path(), os::current_process_id()), true, true},
      {"an ended writer's, old", temp_of(folder.path(), static_cast<std::uint64_t>(ended)), true, false},
      {"an ended writer's, fresh", folder.path() / fmt::format("settings.json.{:08x}00000001.tmp", ended),
       false, true},
      // Names of earlier versions carry random digits: their age alone decides.
      {"an older name, old", folder.path() / "settings.json.ffffffff01234567.tmp", true, false},
      {"another file, old", folder.path() / "settings.json.bak", true, true},
  };
  for (const Case& c : cases) {
    testing::write_bytes(c.file, "{");
    if (c.old)
      std::filesystem::last_write_time(c.file,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  remove_stale_temps(folder.path(),
                     [](std::string_view name) { return is_unique_temp_name(name, "settings.json"); });
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(c.file), c.stays) << c.what;
}

TEST(StaleTemps, ANewTemporaryNameCarriesItsWritersId) {
  testing::TempFolder folder;
  const std::string name = os::path_to_utf8(unique_temp_path(folder.path(), ".mcp_key").filename());
  EXPECT_TRUE(is_unique_temp_name(name, ".mcp_key"));
  EXPECT_EQ(name.substr(9, 8), fmt::format("{:08x}", os::current_process_id()));
}

}  // namespace
}  // namespace talvoro
