#include <windows.h>

#include <gtest/gtest.h>

#include "../temp_folder.h"
#include "config/elevation.h"
#include "config/log.h"
#include "os/elevation.h"
#include "os/env.h"
#include "os/files.h"

namespace talvoro {
namespace {

TEST(Win32Env, ValueWithAnUnpairedSurrogateIsNotText) {
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  ASSERT_TRUE(SetEnvironmentVariableW(L"TALVORO_TEST_BAD", bad));
  EXPECT_EQ(os::env_var("TALVORO_TEST_BAD"), std::nullopt);
  const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
  ASSERT_TRUE(SetEnvironmentVariableW(L"TALVORO_TEST_BAD", pair));
  EXPECT_EQ(os::env_var("TALVORO_TEST_BAD"), "😀");
  SetEnvironmentVariableW(L"TALVORO_TEST_BAD", nullptr);
}

TEST(Win32Files, RoamingAppDataIsKnown) {
  std::optional<std::filesystem::path> roaming = os::known_folder(os::KnownFolder::RoamingAppData);
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(os::path_exists(*roaming));
}

// Saves and restores the process's standard error around a test that points it elsewhere.
class StdErrorSwap {
 public:
  StdErrorSwap() : saved_(GetStdHandle(STD_ERROR_HANDLE)) {}
  ~StdErrorSwap() {
    HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, saved_);
    if (current && current != INVALID_HANDLE_VALUE && current != saved_) CloseHandle(current);
  }

 private:
  HANDLE saved_;
};

// Another copy may start while this one still writes: the log must be movable while it is open.
TEST(Win32Log, OpenLogCanBeMovedAsideWhileWritten) {
  testing::TempAppData app_data;
  std::filesystem::create_directories(app_data.data());
  {
    StdErrorSwap swap;
    open_log_file();
    log_line("talvoro: first");
    testing::write_bytes(app_data.data() / "filler", "");
    ASSERT_TRUE(os::replace_file(app_data.data() / "talvoro.log", app_data.data() / "talvoro.old.log"));
    os::write_stderr("talvoro: after the move\n");
  }
  std::string old = testing::read_bytes(app_data.data() / "talvoro.old.log");
  EXPECT_NE(old.find(" talvoro: first\n"), std::string::npos) << old;
  EXPECT_NE(old.find("talvoro: after the move\n"), std::string::npos) << old;
  EXPECT_EQ(old.size(), std::string("00:00:00 talvoro: first\ntalvoro: after the move\n").size());
}

TEST(Win32Log, NoStandardErrorDropsTheLine) {
  StdErrorSwap swap;
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  log_line("talvoro: nowhere");  // must simply return
  SUCCEED();
}

TEST(Win32Process, ElevationReadsTheRealToken) {
  std::optional<std::uint32_t> token = os::current_process_token_elevation();
  ASSERT_TRUE(token);
  EXPECT_EQ(process_is_elevated(), *token != 0);
  EXPECT_EQ(process_is_elevated(), query_process_elevation());
}

TEST(Win32Process, DpiAwarenessMakesTheProcessAware) {
  set_dpi_awareness();
  EXPECT_TRUE(IsProcessDPIAware());
}

}  // namespace
}  // namespace talvoro
