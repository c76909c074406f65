// Names as Windows reads them on the stand-in: short (8.3) names of real files resolved to their
// long names, and a process started by its short path known by the program's long name.
#include <gtest/gtest.h>

#include "../temp_folder.h"
#include "base/utf.h"
#include "os/files.h"
#include "os/sim/desktop.h"
#include "wm/app_name.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

TEST(ShortNames, LongPathTable) {
  testing::TempFolder folder;
  const fs::path root = folder.path();
  fs::create_directories(root / "Program Files" / "Game Studio");
  for (const char* name : {"longgamename.exe", "longgamenotes.exe", "plain.exe", "a+b=c;d.txt"})
    std::ofstream(root / "Program Files" / "Game Studio" / name) << "x";
  struct Case {
    fs::path asked, answer;
  };
  const fs::path studio = root / "Program Files" / "Game Studio";
  const Case cases[] = {
      {root / "PROGRA~1" / "GAMEST~1" / "LONGGA~1.EXE", studio / "longgamename.exe"},
      {root / "progra~1" / "Game Studio" / "longga~2.exe", studio / "longgamenotes.exe"},  // by name order
      {studio / "A_B_C_~1.TXT", studio / "a+b=c;d.txt"},
      {studio / "plain.exe", studio / "plain.exe"},        // already 8.3: no short name of its own
      {studio / "LONGGA~3.EXE", studio / "LONGGA~3.EXE"},  // no such file: as given
      {fs::path("PROGRA~1") / "plain.exe", fs::path("PROGRA~1") / "plain.exe"},  // relative: as given
  };
  for (const Case& c : cases) EXPECT_EQ(os::long_path(c.asked), c.answer) << c.asked;
}

TEST(ShortNames, AProgramStartedByItsShortPathHasItsLongName) {
  testing::TempFolder folder;
  fs::create_directories(folder.path() / "Games");
  std::ofstream(folder.path() / "Games" / "cheatgame.exe") << "x";
  os::sim::desktop().reset();
  struct Case {
    os::ProcessId pid;
    std::string image, name;
  };
  const Case cases[] = {
      {7101, os::path_to_utf8(folder.path() / "Games" / "CHEATG~1.EXE"), "cheatgame.exe"},
      {7102, "C:\\Windows\\System32\\cmd.exe.", "cmd.exe"},
      {7103, "C:\\Apps\\NOSUCH~1.EXE", "NOSUCH~1.EXE"},
  };
  for (const Case& c : cases) {
    os::sim::desktop().add_process({c.pid, utf8_to_utf16(c.image)});
    EXPECT_EQ(wm::read_process_exe_name(c.pid), c.name) << c.image;
  }
  os::sim::desktop().reset();
}

}  // namespace
}  // namespace talvoro
