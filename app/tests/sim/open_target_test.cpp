// Resolving an open target on a stand-in Windows in a temporary folder: which road a target takes,
// the program search order, the blocklist on what would really run, and the refusals.

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include "base/command_quoting.h"
#include "base/utf.h"
#include "launch/installed_programs.h"
#include "launch/open_target.h"
#include "launch_fixture.h"
#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/system.h"

namespace talvoro::launch::testing {
namespace {

using os::sim::SimStart;

class OpenTargetTest : public ::testing::Test {
 protected:
  OpenTargetTest() : scoped_clock_(clock_) { os::sim::desktop().reset(); }
  ~OpenTargetTest() override { os::sim::desktop().reset(); }

  std::string t(const fs::path& p) { return StandInWindows::text(p); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (os::WindowHandle w : os::sim::desktop().z_order())
      out.push_back(utf16_to_utf8(os::sim::desktop().window(w)->title));
    return out;
  }

  os::ManualClock clock_;
  os::ScopedClock scoped_clock_;
  StandInWindows win;
};

TEST_F(OpenTargetTest, EachKindOfTargetTakesItsRoad) {
  win.file(win.root() / "Users" / "u" / "Desktop" / "notes.txt");
  win.file(win.root() / "docs" / "report.PDF");
  os::sim::set_association(".PDF", t(win.root() / "Programs" / "reader.exe"));
  os::sim::install_program(win.root() / "Programs" / "reader.exe", {.title = "{document} - Reader"});
  os::sim::install_program(win.root() / "bin" / "tool.EXE", {.title = "Tool"});
  os::sim::set_registry_default(os::RegistryRoot::CurrentUser,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\paint.exe",
                                "\"" + t(win.root() / "Programs" / "paint.exe") + "\"");
  os::sim::install_program(win.root() / "Programs" / "paint.exe", {.title = "Untitled - Paint"});
  win.program_with_shortcut("Telegram Desktop", "telegram.exe", {.title = "Telegram"}, true);
  win.store_apps("Calculator|Microsoft.WindowsCalculator_8wekyb3d8bbwe!App\r\n");
  os::sim::set_association("ms-settings", t(win.root() / "Programs" / "settings.exe"));
  os::sim::install_program(win.root() / "Programs" / "settings.exe", {.title = "Settings"});
  const std::string desktop = t(win.root() / "Users" / "u" / "Desktop");
  const std::string notes = desktop + "/notes.txt";

  struct Case {
    std::string target;
    bool reveal;
    OpenedTarget opened;
    std::string window;  // the title of the window that appeared
  };
  const Case cases[] = {
      {"www.Example.com", false, {"url", "https://www.Example.com", "browser.exe"}, "New Tab - Browser"},
      {"HTTPS://Example.com/a", false, {"url", "HTTPS://Example.com/a", "browser.exe"}, "New Tab - Browser"},
      {"  \"%USERPROFILE%/Desktop/notes.txt\"  ",
       false,
       {"file", notes, "notepad.exe"},
       "notes.txt - Notepad"},
      {"~/Desktop/notes.txt", true, {"reveal", notes, "explorer.exe"}, "notes.txt"},
      {desktop, false, {"folder", desktop, "explorer.exe"}, "Desktop"},
      {t(win.root() / "docs" / "report.PDF"),
       false,
       {"file", t(win.root() / "docs" / "report.PDF"), "reader.exe"},
       "report.PDF - Reader"},
      {t(win.root() / "bin" / "tool.EXE"),
       false,
       {"file", t(win.root() / "bin" / "tool.EXE"), "tool.exe"},
       "Tool"},
      {"paint", false, {"app", t(win.root() / "Programs" / "paint.exe"), "paint.exe"}, "Untitled - Paint"},
      {"notepad", false, {"app", t(win.system32() / "notepad.exe"), "notepad.exe"}, "Untitled - Notepad"},
      {"telegram", false, {"app", "Telegram Desktop", "telegram.exe"}, "Telegram"},
      {"Параметры", false, {"app", "Settings", "systemsettings.exe"}, "Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    os::sim::desktop().reset();
    auto opened = open_target(c.target, c.reveal, std::nullopt, false);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, c.opened);
    EXPECT_EQ(titles(), std::vector<std::string>{c.window});
  }

  // A Store application has no file: Explorer by its full path starts it from the AppsFolder.
  auto store = open_target("calc", false, std::nullopt, false);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(*store, (OpenedTarget{"app", "Calculator", ""}));
  SimStart last = os::sim::starts().back();
  EXPECT_EQ(last.program, t(win.windows() / "explorer.exe"));
  EXPECT_EQ(split_command_line(last.command_line),
            (std::vector<std::string>{t(win.windows() / "explorer.exe"),
                                      "shell:AppsFolder\\Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"}));
}

TEST_F(OpenTargetTest, TextsThatAreNoWebAddressGoOnToTheOtherRoads) {
  const std::pair<std::string, std::string> cases[] = {
      {"1http://x.org", "'1http://x.org'"},   {"my_app://x", "'my_app://x'"},
      {"приложение://x", "'приложение://x'"}, {"C:\\Temp\\x.txt", "'C:\\\\Temp\\\\x.txt'"},
      {"settings app", "'settings app'"},     {"it's", "\"it's\""},
  };
  for (const auto& [target, shown] : cases) {
    SCOPED_TRACE(target);
    auto opened = open_target(target, false, std::nullopt, false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "LookupError: no app, file or folder named " + shown +
                                  " (give a full path, an app name from the Start menu, or a web address)");
  }
  EXPECT_TRUE(titles().empty());
}

TEST_F(OpenTargetTest, ProgramSearchOrder) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\viewer.exe";
  const fs::path bin = win.root() / "bin";
  struct Step {
    std::function<void()> change;
    std::optional<std::string> found;
  };
  // Each step adds something; the search answers with the first source that has the name.
  const Step steps[] = {
      {[] {}, std::nullopt},
      {[&] { win.file(bin / "viewer.cmd"); }, t(bin / "viewer.cmd")},
      {[&] { win.file(bin / "viewer.bat"); }, t(bin / "viewer.bat")},
      {[&] { win.file(bin / "viewer.exe"); }, t(bin / "viewer.exe")},
      {[&] { win.file(win.system32() / "viewer.exe"); }, t(win.system32() / "viewer.exe")},
      // Only quotes: missing.
      {[&] { os::sim::set_registry_default(os::RegistryRoot::LocalMachine, key, "\"\""); },
       t(win.system32() / "viewer.exe")},
      {[&] {
         os::sim::set_registry_default(os::RegistryRoot::LocalMachine, key, "\"D:\\Machine\\viewer.exe\"");
       },
       "D:\\Machine\\viewer.exe"},
      {[&] { os::sim::set_registry_default(os::RegistryRoot::CurrentUser, key, "D:\\User\\viewer.exe"); },
       "D:\\User\\viewer.exe"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].change();
    EXPECT_EQ(find_program("viewer"), steps[i].found);
  }
  // A name with its extension is the key's name as it stands.
  EXPECT_EQ(find_program("viewer.exe"), "D:\\User\\viewer.exe");
}

TEST_F(OpenTargetTest, PathSearchLeavesOutTheCurrentFolderAndRelativeEntries) {
  // A planted git.bat in the folder the server was started from, and in a relative PATH entry.
  fs::path project = win.root() / "project";
  win.file(project / "git.bat");
  win.file(project / "sub" / "git.exe");
  win.file(win.root() / "bin" / "git.exe" / "inside");  // a folder named like the program
  fs::path before = fs::current_path();
  fs::current_path(project);
  os::ScopedEnvVar path("PATH", "sub;" + t(win.root() / "bin"));
  EXPECT_EQ(search_path("git"), std::nullopt);
  EXPECT_EQ(search_path("git.bat"), std::nullopt);
  EXPECT_EQ(search_path("sub\\git.exe"), std::nullopt);
  auto opened = open_target("git", false, std::nullopt, false);
  EXPECT_FALSE(opened);
  // A relative path is not looked for in the current folder either.
  EXPECT_FALSE(open_target("git.bat", false, std::nullopt, false));
  EXPECT_FALSE(open_target("notepad", false, "git.bat", false));
  fs::current_path(before);
  for (const SimStart& s : os::sim::starts()) EXPECT_EQ(s.how, "captured");  // the Store apps' query only
  EXPECT_TRUE(titles().empty());
}

TEST_F(OpenTargetTest, PathextEntries) {
  const std::pair<std::optional<std::string>, std::vector<std::string>> cases[] = {
      {std::nullopt, {".com", ".exe", ".bat", ".cmd"}},
      {".COM;;.EXE;", {".com", ".exe"}},
      {".Py", {".py"}},
  };
  for (const auto& [value, entries] : cases) {
    os::ScopedEnvVar pathext("PATHEXT", value);
    EXPECT_EQ(pathext_entries(), entries);
  }
  EXPECT_EQ(split_path_list("C:\\a;\"C:\\b;c\";;D:\\d"),
            (std::vector<std::string>{"C:\\a", "C:\\b;c", "D:\\d"}));
}

TEST_F(OpenTargetTest, ShortcutChoice) {
  for (std::string name : {"Word", "Word Viewer", "Microsoft Word", "Uninstall Word", "Word Help"})
    win.program_with_shortcut(name, "w.exe", {});
  win.file(win.start_menu(false) / "Word.txt");
  auto stem = [](std::string q) {
    auto lnk = find_start_menu_shortcut(q);
    return lnk ? os::path_to_utf8(lnk->stem()) : std::string("-");
  };
  EXPECT_EQ(stem("word"), "Word");
  EXPECT_EQ(stem("wor"), "Word");
  EXPECT_EQ(stem("WORD.LNK"), "Word");
  EXPECT_EQ(stem("viewer"), "Word Viewer");
  EXPECT_EQ(stem("soft"), "Microsoft Word");
  EXPECT_EQ(stem("uninstall"), "-");
  EXPECT_EQ(stem("xyz"), "-");
  EXPECT_EQ(stem(""), "Word");
}

TEST_F(OpenTargetTest, StartMenuWalkMeetsALinkLoopOnce) {
  fs::path folder = win.start_menu(false) / "Tools";
  fs::create_directories(folder);
  win.program_with_shortcut("Tools/Editor", "editor.exe", {});
  fs::create_directory_symlink(win.start_menu(false), folder / "back");
  fs::path deep = folder;
  for (int i = 0; i < 20; ++i) deep /= "d";
  fs::create_directories(deep);
  os::sim::write_shortcut(deep / "Deep.lnk", "/x/deep.exe");
  std::vector<fs::path> found;
  collect_shortcuts(win.start_menu(false), found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].filename(), "Editor.lnk");
}

TEST_F(OpenTargetTest, StoreAppsLines) {
  const std::string output =
      " Paint 3D |Microsoft.MSPaint_8wekyb3d8bbwe!Microsoft.MSPaint\r\n"
      "no bar here\n"
      "Paint|x|Paint.App\n"
      "Paint|Second.App\n";
  EXPECT_EQ(pick_store_app(output, "paint"), (StoreApp{"Paint", "Second.App"}));
  EXPECT_EQ(pick_store_app(output, "paint|"), (StoreApp{"Paint|x", "Paint.App"}));
  EXPECT_EQ(pick_store_app(output, "pain"),
            (StoreApp{"Paint 3D", "Microsoft.MSPaint_8wekyb3d8bbwe!Microsoft.MSPaint"}));
  EXPECT_EQ(pick_store_app(output, "PAINT 3"),
            (StoreApp{"Paint 3D", "Microsoft.MSPaint_8wekyb3d8bbwe!Microsoft.MSPaint"}));
  EXPECT_EQ(pick_store_app(output, "word"), std::nullopt);
}

TEST_F(OpenTargetTest, StoreAppsQueryThatNeverEndsIsEndedAfterTenSeconds) {
  win.store_apps("Calculator|Calc!App\n", true);
  os::SteadyTime start = clock_.now();
  auto opened = open_target("calculator", false, std::nullopt, false);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("LookupError: no app, file or folder named 'calculator'"))
      << opened.error();
  EXPECT_EQ(clock_.now() - start, std::chrono::seconds(10));
  ASSERT_EQ(os::sim::starts().size(), 1u);
  SimStart query = os::sim::starts()[0];
  EXPECT_TRUE(query.ended);
  EXPECT_EQ(query.program, t(win.powershell()));
  EXPECT_EQ(split_command_line(query.command_line)[1], "-NoProfile");
}

TEST_F(OpenTargetTest, BlocklistIsCheckedOnWhatWouldRun) {
  fs::path game = win.program_with_shortcut("Fun Launcher", "cheatgame.exe", {.title = "Game"});
  win.file(win.root() / "saves" / "slot.sav");
  os::sim::set_association(".sav", t(game));
  os::sim::set_registry_default(os::RegistryRoot::CurrentUser,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\fun.exe", t(game));
  win.program_with_shortcut("Fun", "fun.exe", {.title = "Fun"});
  os::sim::write_shortcut(win.start_menu(false) / "Fun.lnk", t(game));
  win.store_apps("CheatGame|Cheat!App\n");
  os::sim::write_shortcut(win.start_menu(true) / "Sneaky.lnk", t(game) + ".");
  os::sim::write_shortcut(win.start_menu(true) / "Shorty.lnk", t(win.root() / "Programs" / "CHEATG~1.EXE"));
  const std::string cases[] = {
      "cheatgame",                           // the name itself
      "CheatGame.exe",                       // with .exe
      "fun launcher",                        // a shortcut named otherwise, to a blocked program
      "fun",                                 // App Paths finds it; the shortcut leads to it again
      t(win.start_menu(false) / "Fun.lnk"),  // the shortcut file by its path
      t(win.root() / "saves" / "slot.sav"),  // a document the blocked program opens
      t(game),                               // the program by its path
      // Spellings Windows reads as that program.
      t(game) + ".", t(game) + " . .", "CHEATGAME.EXE.", "cheatgame.exe::$DATA", "\\\\?\\" + t(game),
      t(win.root() / "Programs" / "CHEATG~1.EXE"),  // its short (8.3) name
      t(win.root() / "Programs" / "cheatg~1.exe") + ".",
      "sneaky",  // a shortcut to the program's spelling with a dot
      "shorty",  // a shortcut to its short name
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    auto opened = open_target(c, false, std::nullopt, false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "PermissionError: blocked application");
  }
  EXPECT_EQ(open_target("notepad", false, "fun", false).error(), "PermissionError: blocked application");
  EXPECT_EQ(open_target(t(game), false, "notepad", false).error(), "PermissionError: blocked application");
  for (const SimStart& s : os::sim::starts()) EXPECT_EQ(s.how, "captured");
  EXPECT_TRUE(titles().empty());
}

TEST_F(OpenTargetTest, AppRoad) {
  win.file(win.root() / "pics" / "cat.png");
  os::sim::install_program(win.system32() / "mspaint.exe", {.title = "{document} - Paint"});
  win.program_with_shortcut("Image Viewer", "imageview.exe", {.title = "{document} - Viewer"});
  os::sim::install_program(win.system32() / "imageview.exe", {.title = "{document} - Viewer"});
  win.file(win.root() / "bin" / "convert.bat");
  const std::string cat = t(win.root() / "pics" / "cat.png");
  struct Case {
    std::string app;
    std::string result;  // target or failure
    std::string window;
  };
  const Case cases[] = {
      {"Paint", cat + " in mspaint.exe", "cat.png - Paint"},
      {"image viewer", cat + " in imageview.exe", "cat.png - Viewer"},
      {t(win.system32() / "notepad.exe"), cat + " in notepad.exe", "cat.png - Notepad"},
      {"  ", "ValueError: app must not be empty", ""},
      {"", "ValueError: app must not be empty", ""},
      {"nothing", "LookupError: no app named 'nothing' to open '" + cat + "' with", ""},
      {"convert",
       "ValueError: 'convert.bat' is a batch file, which runs through cmd.exe: it cannot be given a file to "
       "open; open "
       "the file without app, or name a program that is an .exe",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    os::sim::desktop().reset();
    auto opened = open_target(cat, true, c.app, false);
    if (c.window.empty()) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), c.result);
      EXPECT_TRUE(titles().empty());
      continue;
    }
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->kind, "file");
    EXPECT_EQ(opened->target, c.result);
    EXPECT_EQ(titles(), std::vector<std::string>{c.window});
    EXPECT_EQ(split_command_line(os::sim::starts().back().command_line).back(), cat);
  }
}

TEST_F(OpenTargetTest, ElevatedStartsGoThroughTheShellsRights) {
  os::sim::set_exe_path(win.root() / "Talvoro" / "talvoro.exe");
  const std::string odd = t(win.root() / "odd \"name\" dir\\");
  fs::create_directories(odd);
  auto opened = open_target(odd, false, std::nullopt, true);
  ASSERT_TRUE(opened) << opened.error();
  SimStart second = os::sim::starts().front();
  EXPECT_EQ(second.how, "unelevated");
  EXPECT_EQ(split_command_line(second.command_line),
            (std::vector<std::string>{t(win.root() / "Talvoro" / "talvoro.exe"), "startfile", odd}));

  os::sim::set_unelevated_failure("OSError: cannot copy the shell's token");
  EXPECT_EQ(open_target("notepad", false, std::nullopt, true).error(),
            "OSError: cannot copy the shell's token");
  EXPECT_EQ(open_target(odd, true, std::nullopt, true).error(), "OSError: cannot copy the shell's token");
  os::sim::reset_exe_path();
}

TEST_F(OpenTargetTest, FailuresOfTheStartsKeepTheirForms) {
  win.file(win.root() / "a.txt");
  os::sim::set_shell_execute_answer(31);
  EXPECT_EQ(open_target(t(win.root() / "a.txt"), false, std::nullopt, false).error(),
            "OSError: [WinError 31] could not open: '" + t(win.root() / "a.txt") + "'");
  os::sim::set_create_process_error(2);
  EXPECT_EQ(open_target(t(win.root() / "a.txt"), true, std::nullopt, false).error(),
            "OSError: The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(open_target(t(win.root() / "a.txt"), false, "notepad", false).error(),
            "OSError: The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(open_target(" \t ", false, std::nullopt, false).error(), "ValueError: nothing to open");
}

TEST_F(OpenTargetTest, ExistingPathExpansion) {
  const std::string home = t(win.root() / "Users" / "u");
  os::ScopedEnvVar unset("NOSUCHVAR", std::nullopt);
  struct Case {
    std::string text;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"%USERPROFILE%/Desktop", home + "/Desktop"},
      {"~/Desktop", home + "/Desktop"},
      {"~", home},
      {"\"\"" + home + "\"", home},
      {"%NOSUCHVAR%/x", std::nullopt},
      {"%%" + home, std::nullopt},
      {"Desktop", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = existing_path(c.text);
    EXPECT_EQ(p ? std::optional<std::string>(t(*p)) : std::nullopt, c.path);
  }
  EXPECT_EQ(expand_environment("%NOSUCHVAR%\\x %USERPROFILE% 50%"), "%NOSUCHVAR%\\x " + home + " 50%");
}

}  // namespace
}  // namespace talvoro::launch::testing
