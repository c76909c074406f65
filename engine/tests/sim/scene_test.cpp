#include "os/sim/scene.h"
#include "os/sim/ocr_stand_in.h"
#include "os/sim/scene_shell.h"
#include "os/sim/shell.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "os/ocr.h"
#include "os/shell.h"
#include "os/windows.h"

namespace talvoro::os::sim {
namespace {

std::vector<std::string> ids(const std::vector<WindowHandle>& hs) {
  std::vector<std::string> out;
  for (WindowHandle h : hs) out.push_back(desktop().window(h)->id);
  return out;
}

TEST(SimScene, DemoSceneLoadsAnEditorWithItsDialogABrowserAndTheTaskbar) {
  auto scene = parse_scene(demo_scene_json(), "demo");
  ASSERT_TRUE(scene) << scene.error().text();
  const std::vector<std::string> scene_languages = scene->ocr_languages;
  desktop().load(std::move(*scene));

  EXPECT_EQ(ids(enum_windows()), (std::vector<std::string>{"taskbar", "confirm", "save_as", "editor",
                                                           "browser", "notes", "sketch"}));
  EXPECT_EQ(scene_languages, (std::vector<std::string>{"ru", "en-US"}));
  WindowHandle dialog = desktop().find_window("save_as");
  WindowHandle editor = desktop().find_window("editor");
  EXPECT_EQ(foreground_window(), dialog);
  EXPECT_EQ(ancestor(dialog, AncestorKind::RootOwner), editor);
  EXPECT_EQ(internal_window_text(editor, 512), u"notes.txt - Notepad");
  EXPECT_EQ(process_image_path(window_thread_process_id(editor).process_id, 1024),
            u"C:\\Windows\\System32\\notepad.exe");
  EXPECT_EQ(dwm_extended_frame_bounds(editor), (Rect{207, 100, 1293, 853}));
  EXPECT_EQ(window_rect(editor), (Rect{200, 100, 1300, 860}));

  WindowHandle page = desktop().find_window("browser_page");
  EXPECT_EQ(ids(enum_child_windows(desktop().find_window("browser"))),
            (std::vector<std::string>{"browser_page"}));
  EXPECT_EQ(ancestor(page, AncestorKind::Root), desktop().find_window("browser"));
  EXPECT_EQ(window_from_point({900, 500}), desktop().find_window("save_as"));
  EXPECT_EQ(window_from_point({1500, 500}), page);
  EXPECT_EQ(system_metric(SystemMetric::CxScreen), 1920);
}

TEST(SimScene, BadScenesGiveAClearError) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"windows": [ {"title": "a"} )", "scene t: not valid JSON: parse error at line 1, column 30"},
      {"[]", "scene t: the scene must be a JSON object"},
      {R"({"windows": {}})", "scene t: windows: expected an array"},
      {R"({"windows": [{"rect": [0, 0, 10]}]})",
       "scene t: windows[0].rect: expected [left, top, right, bottom]"},
      {R"({"windows": [{"children": [{"pid": -1}]}]})",
       "scene t: windows[0].children[0].pid: -1 is out of range 0..4294967295"},
      {R"({"windows": [{"owner": "nobody"}]})", "scene t: windows[0].owner: no window has the id \"nobody\""},
      {R"({"windows": [{"id": "a"}, {"id": "a"}]})", "scene t: windows[1].id: id \"a\" is used twice"},
      {R"({"windows": [{"handle": 4096}, {"handle": 4096}]})",
       "scene t: windows[1].handle: handle 4096 is already in use"},
      {R"({"windows": [{"ex_style": ["glassy"]}]})",
       "scene t: windows[0].ex_style[0]: unknown flag \"glassy\" (known: appwindow, layered, noactivate, "
       "toolwindow, "
       "topmost, transparent)"},
      {R"({"windows": [{"exe": "a.exe"}]})", "scene t: windows[0].exe: \"exe\" needs a non-zero \"pid\""},
      {R"({"foreground_policy": "always"})",
       "scene t: foreground_policy: unknown policy \"always\" (known: grant, refuse, needs_input, "
       "needs_attach, "
       "pretend_grant)"},
      {R"({"processes": [{"exe": "a.exe"}]})", "scene t: processes[0]: a process needs a \"pid\""},
  };
  for (const Case& c : cases) {
    auto scene = parse_scene(c.json, "t");
    ASSERT_FALSE(scene) << c.json;
    EXPECT_EQ(scene.error().kind, ErrorKind::ValueError);
    EXPECT_EQ(scene.error().message.substr(0, std::string_view(c.message).size()), c.message) << c.json;
  }
}

TEST(SimScene, UnknownKeysAreIgnoredAndKeptForOtherAreas) {
  auto scene = parse_scene(R"({
    "clipboard": "hello",
    "windows": [{"id": "w", "title_note": 1, "elements": [{"role": "button"}], "pixels": {"fill": "#ffffff"},
                 "children": [{"id": "c", "elements": []}]}]
  })",
                           "t");
  ASSERT_TRUE(scene) << scene.error().text();
  EXPECT_EQ(scene->scene["clipboard"], "hello");
  ASSERT_EQ(scene->windows.size(), 2u);
  EXPECT_EQ(scene->windows[0].scene["elements"][0]["role"], "button");
  EXPECT_EQ(scene->windows[0].scene["pixels"]["fill"], "#ffffff");
  EXPECT_EQ(scene->windows[1].parent, scene->windows[0].handle);
}

TEST(SimScene, TitlesMayHoldUnpairedSurrogatesAsCodeUnits) {
  auto scene = parse_scene(R"({"windows": [{"id": "w", "title": [72, 55296, 105], "class": "Ärger"}]})", "t");
  ASSERT_TRUE(scene) << scene.error().text();
  desktop().load(std::move(*scene));
  WindowHandle w = desktop().find_window("w");
  EXPECT_EQ(internal_window_text(w, 512), (std::u16string{u'H', char16_t(0xD800), u'i'}));
  EXPECT_EQ(class_name(w, 256), u"Ärger");
}

TEST(SimScene, ExplicitHandlesAreKeptAndAutomaticOnesAvoidThem) {
  auto scene =
      parse_scene(R"({"windows": [{"id": "a"}, {"id": "b", "handle": 131076}], "foreground": 131076})", "t");
  ASSERT_TRUE(scene) << scene.error().text();
  EXPECT_EQ(scene->windows[1].handle, WindowHandle{131076});
  EXPECT_NE(scene->windows[0].handle, WindowHandle{131076});
  EXPECT_EQ(scene->foreground, WindowHandle{131076});
}

class StartupScene : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TALVORO_SIM_SCENE");
    // The demo scene's Windows installation.
    reset_shell();
    unsetenv("ProgramData");
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / "talvoro_scene_test";
};

TEST_F(StartupScene, LoadsTheFileNamedByTheEnvironmentOrTheDemo) {
  std::filesystem::create_directories(dir_);
  auto file = dir_ / "scene.json";
  std::ofstream(file) << R"({"windows": [{"id": "only", "title": "Only"}]})";

  setenv("TALVORO_SIM_SCENE", file.c_str(), 1);
  ASSERT_TRUE(load_startup_scene());
  EXPECT_EQ(ids(enum_windows()), (std::vector<std::string>{"only"}));

  setenv("TALVORO_SIM_SCENE", (dir_ / "missing.json").c_str(), 1);
  auto missing = load_startup_scene();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::OSError);
  EXPECT_NE(missing.error().message.find("missing.json cannot be opened"), std::string::npos);
  EXPECT_EQ(ids(enum_windows()), (std::vector<std::string>{"only"}));  // a failed load changes nothing

  setenv("TALVORO_SIM_SCENE", "", 1);
  ASSERT_TRUE(load_startup_scene());
  EXPECT_EQ(enum_windows().size(), 7u);  // one of them hidden
  EXPECT_EQ(ocr_profile_languages(), (std::vector<std::string>{"ru", "en-US"}));
  set_ocr_profile_languages({"en-US"});
  std::filesystem::remove_all(dir_);
}

// A scene's scripted OCR gives each engine its own reading, word by word; a malformed reading is
// refused with its place.
TEST_F(StartupScene, TheOcrScriptGivesEachEngineItsOwnReading) {
  std::filesystem::create_directories(dir_);
  auto file = dir_ / "scene.json";
  std::ofstream(file) << R"({"ocr_languages": ["ru"], "ocr_script": {"readings": {
    "ru": [[["Рау", 10, 10, 30, 16], ["пом", 44, 10, 30, 16]]],
    "en-US": [[["Pay", 10, 10, 30, 16], ["now", 44, 11, 30, 15]]]}}})";
  setenv("TALVORO_SIM_SCENE", file.c_str(), 1);
  ASSERT_TRUE(load_startup_scene());
  std::vector<OcrEngine> engines{*ocr_engine_for_language("ru"), *ocr_engine_for_language("en-US")};
  std::vector<OcrReading> readings;
  const std::vector<std::uint8_t> picture(40 * 40 * 4, 255);
  ASSERT_FALSE(
      start_ocr(picture, 40, 40, engines, [&](std::vector<OcrReading> r) { readings = std::move(r); }));
  ASSERT_EQ(readings.size(), 2u);
  ASSERT_TRUE(readings[0] && readings[1]);
  EXPECT_EQ(*readings[0],
            (std::vector<RawOcrLine>{{"Рау пом", {{"Рау", 10, 10, 30, 16}, {"пом", 44, 10, 30, 16}}}}));
  EXPECT_EQ(*readings[1],
            (std::vector<RawOcrLine>{{"Pay now", {{"Pay", 10, 10, 30, 16}, {"now", 44, 11, 30, 15}}}}));

  std::ofstream(file) << R"({"ocr_script": {"readings": {"ru": [[["Рау", 10, 10, 30]]]}}})";
  auto bad = load_startup_scene();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("ocr_script: readings.ru: expected a list of lines of words"),
            std::string::npos)
      << bad.error().message;
  set_ocr_script(std::nullopt);
  set_ocr_profile_languages({"en-US"});
  std::filesystem::remove_all(dir_);
}

// The shell of a scene: its programs found as Windows finds them (App Paths, Start-menu shortcuts,
// file types), and a bad one refused with the place of the fault.
TEST_F(StartupScene, TheScenesShellIsItsWindowsInstallation) {
  const nlohmann::json shell = nlohmann::json::parse(R"({
    "programs": [{"file": "Windows\\System32\\notepad.exe", "app_path": true, "shortcut": "Notepad",
                  "title": "{document} - Notepad"}],
    "opens": {".txt": "Windows\\System32\\notepad.exe"}})");
  auto root = install_scene_shell(shell, "t");
  ASSERT_TRUE(root) << root.error().text();
  const std::string notepad = (*root / "Windows" / "System32" / "notepad.exe").string();
  EXPECT_EQ(registry_default_text(RegistryRoot::LocalMachine,
                                  u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\notepad.exe"),
            utf8_to_utf16(notepad));
  EXPECT_EQ(associated_executable(u".txt"), utf8_to_utf16(notepad));
  EXPECT_EQ(shortcut_target_path(*root / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                                 "Notepad.lnk"),
            utf8_to_utf16(notepad));
  EXPECT_EQ(std::getenv("ProgramData"), (*root / "ProgramData").string());
  // A second process with the same scene finds it ready and rewrites nothing.
  auto again = install_scene_shell(shell, "t");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *root);

  const std::pair<const char*, const char*> bad[] = {
      {R"([])", "scene t: shell: expected an object"},
      {R"({"programs": {}})", "scene t: shell: programs: expected a list"},
      {R"({"programs": [{"title": "x"}]})",
       "scene t: shell: programs[0]: expected an object with a \"file\""},
      {R"({"programs": [{"file": "..\\..\\etc\\x.exe"}]})",
       "scene t: shell: programs[0].file: expected a path inside the installation"},
      {R"({"programs": [{"file": "a.exe", "shortcut": 3}]})",
       "scene t: shell: programs[0].shortcut: expected a name"},
      {R"({"opens": {".txt": 7}})", "scene t: shell: opens..txt: expected a path inside the installation"},
  };
  for (const auto& [text, message] : bad) {
    auto refused = install_scene_shell(nlohmann::json::parse(text), "t");
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message, message) << text;
  }
}

// A process with a stand-in Windows of its own (a test's, with its named objects and tasks) finds
// the scene's programs there, not in the folder every process of the scene shares.
TEST_F(StartupScene, AStandInWindowsOfItsOwnHoldsTheScenesPrograms) {
  const nlohmann::json shell = nlohmann::json::parse(R"({
    "programs": [{"file": "Windows\\System32\\notepad.exe", "app_path": true}]})");
  auto shared = install_scene_shell(shell, "t");
  ASSERT_TRUE(shared);
  const std::filesystem::path own = dir_ / "own";
  std::filesystem::remove_all(own);
  setenv("TALVORO_SIM_ROOT", own.c_str(), 1);
  auto root = install_scene_shell(shell, "t");
  unsetenv("TALVORO_SIM_ROOT");
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(*root, own);
  EXPECT_NE(*root, *shared);
  EXPECT_EQ(shell_root(), own);
  EXPECT_TRUE(std::filesystem::exists(own / "Windows" / "System32" / "notepad.exe"));
  std::filesystem::remove_all(dir_);
}

}  // namespace
}  // namespace talvoro::os::sim
