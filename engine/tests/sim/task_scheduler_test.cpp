// The stand-in Task Scheduler through the runs a program makes of schtasks.exe: its lines, exit
// codes and registered tasks as Windows gives them, the elevation its changes need, and an
// elevation prompt the user refuses.

#include <gtest/gtest.h>

#include "../temp_folder.h"
#include "base/command_quoting.h"
#include "base/utf.h"
#include "os/clock.h"
#include "os/shell.h"
#include "os/sim/shell.h"
#include "os/sim/system.h"
#include "os/sim/task_scheduler.h"

namespace talvoro::os {
namespace {

using namespace std::chrono_literals;

class SimTaskScheduler : public ::testing::Test {
 protected:
  SimTaskScheduler() {
    sim::reset_shell();
    sim::set_shell_root(root_.path());
    sim::install_task_scheduler(program());
  }
  ~SimTaskScheduler() override {
    sim::set_token_elevation(0);
    sim::reset_shell();
  }
  std::filesystem::path program() const { return windows_folder() / "System32" / "schtasks.exe"; }
  CapturedRun schtasks(std::vector<std::string> args) {
    args.insert(args.begin(), path_to_utf8(program()));
    auto run = run_captured(program(), join_command_line(args), 10s);
    EXPECT_TRUE(run);
    return run.value_or(CapturedRun{});
  }
  // A definition file as the program writes it: UTF-16 after FF FE.
  std::filesystem::path definition(const std::string& text, const std::string& name = "task.xml") {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : utf8_to_utf16(text)) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    std::filesystem::path file = root_.path() / name;
    talvoro::testing::write_bytes(file, bytes);
    return file;
  }

  talvoro::testing::TempFolder root_;
};

const std::string kDefinition =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\"><Principals><Principal>"
    "<RunLevel>HighestAvailable</RunLevel></Principal></Principals><Actions><Exec><Command>C:\\A &amp; "
    "B\\t.exe"
    "</Command><Arguments>app --hidden --via-task</Arguments></Exec></Actions></Task>\n";

TEST_F(SimTaskScheduler, ATaskIsCreatedQueriedRunAndDeletedAsOnWindows) {
  const std::string file = path_to_utf8(definition(kDefinition));
  std::optional<std::uint32_t> created =
      run_elevated(program(), "/Create /TN \"Talvoro (admin)\" /XML \"" + file + "\" /F", 60s);
  EXPECT_EQ(created, 0u);

  CapturedRun table = schtasks({"/Query", "/TN", "Talvoro (admin)"});
  EXPECT_EQ(table.exit_code, 0u);
  EXPECT_NE(table.out.find("\nTalvoro (admin)  "), std::string::npos) << table.out;
  CapturedRun xml = schtasks({"/query", "/tn", "talvoro (ADMIN)", "/xml"});
  EXPECT_EQ(xml.exit_code, 0u);
  EXPECT_EQ(xml.out, kDefinition);

  CapturedRun ran = schtasks({"/Run", "/TN", "Talvoro (admin)"});
  EXPECT_EQ(ran.exit_code, 0u);
  EXPECT_EQ(ran.out, "SUCCESS: Attempted to run the scheduled task \"Talvoro (admin)\".\n");
  const auto starts = sim::starts();
  EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [](const sim::SimStart& s) {
    return s.how == "CreateProcessW" && s.command_line == "\"C:\\A & B\\t.exe\" app --hidden --via-task";
  }));

  // A task that runs at the highest level is deleted only with administrator rights.
  CapturedRun refused = schtasks({"/Delete", "/TN", "Talvoro (admin)", "/F"});
  EXPECT_EQ(refused.exit_code, 1u);
  EXPECT_EQ(refused.err, "ERROR: Access is denied.\n");
  EXPECT_EQ(run_elevated(program(), "/Delete /TN \"Talvoro (admin)\" /F", 60s), 0u);
  CapturedRun gone = schtasks({"/Query", "/TN", "Talvoro (admin)"});
  EXPECT_EQ(gone.exit_code, 1u);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err, "ERROR: The system cannot find the file specified.\n");
}

TEST_F(SimTaskScheduler, RunsThatFailSayWhyWithExitCodeOne) {
  const std::string good = path_to_utf8(definition(kDefinition));
  const std::string broken = path_to_utf8(definition("<Task>", "broken.xml"));
  const std::string missing = path_to_utf8(root_.path() / "missing.xml");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"/Create", "/TN", "T", "/XML", missing, "/F"}, "ERROR: The system cannot find the file specified.\n"},
      {{"/Create", "/TN", "T", "/XML", broken, "/F"}, "ERROR: The task XML is malformed.\n"},
      // Not elevated: a task at the highest level needs administrator rights.
      {{"/Create", "/TN", "T", "/XML", good, "/F"}, "ERROR: Access is denied.\n"},
      {{"/Run", "/TN", "T"}, "ERROR: The system cannot find the file specified.\n"},
      {{"/Delete", "/TN", "T", "/F"}, "ERROR: The system cannot find the file specified.\n"},
      {{"/Query", "/Bogus"}, "ERROR: Invalid argument/option - '/Bogus'.\nType \"SCHTASKS /?\" for usage.\n"},
  };
  for (const Case& c : cases) {
    CapturedRun run = schtasks(c.args);
    EXPECT_EQ(run.exit_code, 1u) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args.back();
  }
  sim::set_token_elevation(1);
  EXPECT_EQ(schtasks({"/Create", "/TN", "T", "/XML", good}).exit_code, 0u);
  CapturedRun again = schtasks({"/Create", "/TN", "T", "/XML", good});
  EXPECT_EQ(again.exit_code, 1u);
  EXPECT_EQ(again.err, "ERROR: Cannot create a file when that file already exists.\n");
  EXPECT_EQ(schtasks({"/Create", "/TN", "T", "/XML", good, "/F"}).exit_code, 0u);
}

TEST_F(SimTaskScheduler, ARefusedElevationPromptStartsNothing) {
  const std::string file = path_to_utf8(definition(kDefinition));
  sim::set_elevation_refused(true);
  EXPECT_EQ(run_elevated(program(), "/Create /TN \"Talvoro (admin)\" /XML \"" + file + "\" /F", 60s),
            std::nullopt);
  EXPECT_EQ(schtasks({"/Query", "/TN", "Talvoro (admin)"}).exit_code, 1u);
  EXPECT_EQ(run_elevated(root_.path() / "no-such.exe", "", 60s), std::nullopt);
}

TEST_F(SimTaskScheduler, AnElevatedRunStillGoingAfterItsLimitIsStillActive) {
  ManualClock clock;
  ScopedClock use(clock);
  sim::install_program(program(), {.opens_window = false, .hangs = true});
  EXPECT_EQ(run_elevated(program(), "/Delete /TN x /F", 60s), kStillActive);
}

}  // namespace
}  // namespace talvoro::os
