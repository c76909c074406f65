// The window application's start-up on the stand-in desktop: its start line, the wait for the
// copy that relaunched it, and the hand-over to an elevated copy through the administrator task.

#include "main/app_start.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/env.h"
#include "os/named_objects.h"
#include "os/sim/desktop.h"
#include "os/sim/named_objects.h"
#include "os/sim/shell.h"
#include "shell/single_instance.h"
#include "shell_fixture.h"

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

// The task's program file does not exist on the stand-in, so its run starts nothing; a copy that
// "appears" is the test taking the mutex while schtasks runs.
TEST(AppStart, TheHandOverToAnElevatedCopy) {
  enum class Task { None, Runs, RunFails };
  struct Case {
    const char* what;
    bool via_task, elevated, copy_runs;
    Task task;
    bool copy_appears, hidden, panel;
    bool ends;
    std::optional<std::string_view> signal;  // the event set in the elevated copy
    bool logged;                             // no elevated copy came
  };
  using shell::kPanelEvent;
  using shell::kShowEvent;
  const Case cases[] = {
      {"the task's own start", true, false, false, Task::Runs, true, false, false, false, {}, false},
      {"an elevated start", false, true, false, Task::Runs, true, false, false, false, {}, false},
      {"a copy runs already", false, false, true, Task::Runs, false, false, false, false, {}, false},
      {"no task", false, false, false, Task::None, true, false, false, false, {}, false},
      {"the task does not run", false, false, false, Task::RunFails, true, false, false, false, {}, false},
      {"no elevated copy comes", false, false, false, Task::Runs, false, false, false, false, {}, true},
      {"--hidden: no signal", false, false, false, Task::Runs, true, true, false, true, {}, false},
      {"the window is asked for", false, false, false, Task::Runs, true, false, false, true, kShowEvent,
       false},
      {"--hidden --panel", false, false, false, Task::Runs, true, true, true, true, kPanelEvent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell::testing::StandInShell win;
    if (c.task != Task::None) win.register_task(shell::testing::StandInShell::text(win.program()), true);
    os::NamedOutcome running;
    if (c.copy_runs) running = os::create_named_mutex(shell::kSingleInstanceMutex, nullptr);
    std::optional<shell::InstanceSignalWaiter> elevated_copy_events;
    os::NamedOutcome elevated_copy;
    std::size_t runs = 0;
    os::sim::set_task_scheduler_hook([&](const std::vector<std::string>& args) {
      if (args.empty() || args[0] != "/Run") return;
      ++runs;
      if (c.task == Task::RunFails) std::filesystem::remove(os::sim::tasks_folder() / "Talvoro (admin)");
      if (c.copy_appears && c.task == Task::Runs) {
        elevated_copy = os::create_named_mutex(shell::kSingleInstanceMutex, nullptr);
        elevated_copy_events.emplace(false);
      }
    });
    os::ManualClock clock;
    os::ScopedClock scoped(clock);
    const os::SteadyTime start = clock.now();
    ::testing::internal::CaptureStderr();
    const bool ends = hand_over_to_elevated_copy(c.hidden, c.panel, c.via_task, c.elevated);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ends, c.ends);
    const bool may_run = !c.via_task && !c.elevated && !c.copy_runs && c.task != Task::None;
    EXPECT_EQ(runs, may_run ? 1u : 0u);
    EXPECT_EQ(err.find("talvoro: no elevated copy started; starting without administrator rights") !=
                  std::string::npos,
              c.logged)
        << err;
    if (c.logged) {
      EXPECT_GE(clock.now() - start, std::chrono::seconds(20));
    }
    for (std::string_view event : {kShowEvent, kPanelEvent})
      EXPECT_EQ(os::sim::named_event_is_set(event), c.signal == event) << event;
  }
}

}  // namespace
}  // namespace talvoro
