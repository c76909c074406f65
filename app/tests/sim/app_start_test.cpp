// The window application's start-up on the stand-in desktop: its start line and the wait for the
// copy that relaunched it.

#include "main/app_start.h"

#include <gtest/gtest.h>

#include "os/env.h"
#include "os/sim/desktop.h"
#include "os/sim/shell.h"

namespace talvoro {
namespace {

TEST(AppStart, StartLine) {
  EXPECT_EQ(app_start_line({"app", "--panel"}, false),
            "talvoro.exe 0.1.0 app --panel (administrator: false)");
  EXPECT_EQ(app_start_line({"app", "--hidden", "--via-task"}, true),
            "talvoro.exe 0.1.0 app --hidden --via-task (administrator: true)");
  EXPECT_EQ(app_start_line({"app"}, false), "talvoro.exe 0.1.0 app (administrator: false)");
}

TEST(AppStart, WaitPidParses) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"123", 123},        {"+123", 123}, {"0", 0},    {"4294967295", 4294967295u},
      {"007", 7},          {"", {}},      {"+", {}},   {"-1", {}},
      {"12a", {}},         {" 12", {}},   {"++1", {}}, {"4294967296", {}},
      {"99999999999", {}},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(parse_wait_pid(text), pid) << '"' << text << '"';
}

// A value that parses is removed from the environment and its process waited for (15 s at most);
// one that does not stays, and nothing is waited for.
TEST(AppStart, TheWaitForThePredecessor) {
  struct Case {
    std::optional<std::string> value;
    bool removed;
    std::vector<os::sim::SimStart> waits;
  };
  const std::vector<Case> cases = {
      {"+123", true, {{"wait", "", "pid 123 15000 ms", 0, true}}},
      {"0", true, {{"wait", "", "pid 0 15000 ms", 0, false}}},  // no process can be opened
      {"-1", false, {}},
      {"12a", false, {}},
      {"", false, {}},
      {std::nullopt, false, {}},
  };
  os::sim::desktop().reset();
  os::sim::desktop().add_process({123, u"C:\\Program Files\\Talvoro\\talvoro.exe"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    os::sim::reset_shell();
    os::ScopedEnvVar env("TALVORO_WAIT_PID", c.value);
    wait_for_predecessor();
    EXPECT_EQ(os::env_var("TALVORO_WAIT_PID"), c.removed ? std::nullopt : c.value);
    EXPECT_EQ(os::sim::starts(), c.waits);
  }
  os::sim::desktop().reset();
}

}  // namespace
}  // namespace talvoro
