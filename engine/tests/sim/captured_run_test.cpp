// Captured runs on the development host: stand-in programs answer what they were given, real
// programs of the host run for real with both streams, their exit code, a time limit and a cap.

#include <gtest/gtest.h>

#include "../temp_folder.h"
#include "base/command_quoting.h"
#include "os/shell.h"
#include "os/sim/shell.h"

namespace talvoro::os {
namespace {

using namespace std::chrono_literals;

std::string sh_line(std::string_view script) {
  return join_command_line({"/bin/sh", "-c", std::string(script)});
}

TEST(CapturedRun, RealHostProgramsGiveBothStreamsAndTheirExitCode) {
  struct Case {
    const char* script;
    std::uint32_t code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"echo hello", 0, "hello\n", ""},
      {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      // Far more than a pipe holds on each stream: both drained together, neither blocks.
      {"head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2", 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto run = run_captured("/bin/sh", sh_line(c.script), 20s);
    ASSERT_TRUE(run) << c.script;
    EXPECT_EQ(run->exit_code, c.code) << c.script;
    if (c.out) {
      EXPECT_EQ(run->out, c.out) << c.script;
      EXPECT_EQ(run->err, c.err) << c.script;
    } else {
      EXPECT_EQ(run->out.size(), 300000u);
      EXPECT_EQ(run->err.size(), 300000u);
    }
  }
}

TEST(CapturedRun, LimitsEndTheChild) {
  auto hung = run_captured("/bin/sh", sh_line("sleep 30"), 200ms);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), CaptureMiss::TimedOut);
  // Closing its streams does not let a child outlive the limit.
  auto closed = run_captured("/bin/sh", sh_line("exec >&- 2>&-; sleep 30"), 200ms);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), CaptureMiss::TimedOut);

  auto at_cap = run_captured("/bin/sh", sh_line("head -c 1000 /dev/zero"), 20s, 1000);
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->out.size(), 1000u);
  auto over = run_captured("/bin/sh", sh_line("head -c 1001 /dev/zero; sleep 30"), 20s, 1000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), CaptureMiss::TooLarge);

  std::string why;
  auto missing = run_captured("/nonexistent/program", "program", 1s, std::nullopt, &why);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CaptureMiss::NotStarted);
  EXPECT_EQ(why, "The system cannot find the file specified.");
}

TEST(CapturedRun, StandInProgramsAnswerWhatTheyWereGiven) {
  testing::TempFolder folder;
  std::filesystem::path tool = folder.path() / "tool.exe";
  sim::install_program(tool, {.output = "12345", .error_output = "warning", .exit_code = 2});
  auto run = run_captured(tool, "tool.exe", 1s);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "12345");
  EXPECT_EQ(run->err, "warning");
  EXPECT_EQ(run->exit_code, 2u);
  auto over = run_captured(tool, "tool.exe", 1s, 4);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), CaptureMiss::TooLarge);
  sim::reset_shell();
}

}  // namespace
}  // namespace talvoro::os
