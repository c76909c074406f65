/*
 * Checks how facts about windows are read from a simulated desktop: text, bounds, which top
 * windows a user sees, which top window an inner one belongs to, and which program a window stands
 * for. Each test fills the one shared desktop, emptied in SetUp, and asks about the handles it got
 * back. Windows added later lie further back, so the order of the add() calls is the z-order that
 * lists and ties depend on. The name caches are local to a test and remember earlier answers, so
 * there the order of lookups and clock steps is part of what is tested.
 */
#include "wm/window_info.h"

#include <gtest/gtest.h>

#include "base/utf.h"
#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/scene.h"
#include "wm/app_name.h"
#include "wm/z_order.h"

namespace talvoro::wm {
namespace {

using os::sim::desktop;
using os::sim::SimProcess;
using os::sim::SimWindow;

class WindowInfo : public ::testing::Test {
 protected:
  void SetUp() override { desktop().reset(); }

  // An all-zero rectangle is taken as "not set" and becomes 100 by 100, so that windows are not
  // dropped for their size by accident. A test that wants a window without area must pass
  // something like {0, 0, 100, 0}.
  WindowHandle add(SimWindow w) {
    if (w.rect == Rect{}) w.rect = {0, 0, 100, 100};
    return desktop().add_window(std::move(w));
  }
  // Windows share pid 10 unless told otherwise, which matters to the tests that search for other
  // windows of the same process.
  WindowHandle add(std::u16string title, std::u16string cls, os::ProcessId pid = 10,
                   Rect r = {0, 0, 100, 100}) {
    SimWindow w;
    w.title = std::move(title);
    w.class_name = std::move(cls);
    w.pid = pid;
    w.rect = r;
    return add(std::move(w));
  }
};

TEST_F(WindowInfo, TitlesAndClassesAreUtf8WithinTheirBuffers) {
  // 0xDC00 is half of a surrogate pair without its partner, so it has no UTF-8 form and becomes
  // U+FFFD; the text around it survives.
  WindowHandle w = add(std::u16string{u'A', char16_t(0xDC00), u'\u00e9'}, u"Notepad");
  EXPECT_EQ(window_title(w), "A\uFFFD\u00e9");
  EXPECT_EQ(window_class_name(w), "Notepad");

  // Longer text is cut, not refused: 600 units come back as 511 and 300 as 255, one short of 512
  // and 256.
  WindowHandle long_one = add(std::u16string(600, u'x'), std::u16string(300, u'c'));
  EXPECT_EQ(window_title(long_one), std::string(511, 'x'));
  EXPECT_EQ(window_class_name(long_one), std::string(255, 'c'));

  // A failed class read and an unknown handle both give an empty string, so callers cannot tell
  // them from a window that has no text.
  desktop().with_window(w, [](SimWindow& s) { s.class_fails = true; });
  EXPECT_EQ(window_class_name(w), "");
  EXPECT_EQ(window_title(WindowHandle{0x999}), "");
}

TEST_F(WindowInfo, BoundsPreferTheDwmFrame) {
  SimWindow framed;
  framed.rect = {0, 0, 100, 100};
  framed.frame = Rect{7, 0, 93, 93};
  framed.client = Rect{8, 31, 92, 92};
  WindowHandle w = add(framed);
  EXPECT_EQ(window_bounds(w), (Rect{7, 0, 93, 93}));
  EXPECT_EQ(client_rect_on_screen(w), (Rect{8, 31, 92, 92}));

  // The failure flags add up: first only the DWM frame is lost and the plain window rectangle
  // takes over, then that fails too and nothing is left.
  desktop().with_window(w, [](SimWindow& s) { s.dwm_fails = true; });
  EXPECT_EQ(window_bounds(w), (Rect{0, 0, 100, 100}));
  desktop().with_window(w, [](SimWindow& s) { s.rect_fails = s.client_fails = true; });
  // The two functions report failure differently: the bounds become an empty rectangle, the client
  // area has no value.
  EXPECT_EQ(window_bounds(w), Rect{});
  EXPECT_EQ(client_rect_on_screen(w), std::nullopt);

  desktop().set_screen({2560, 1440, {0, 0, 2560, 1440}, 144});
  EXPECT_EQ(screen_size(), (std::pair{2560, 1440}));
}

// Either the title or the class is enough, and both must match exactly: another case or a trailing
// space is no match. Chrome_WidgetWin_1 is not an inner class, as the row with a page title shows.
TEST_F(WindowInfo, ChromeInnerWindows) {
  struct Case {
    const char16_t* title;
    const char16_t* cls;
    bool inner;
  };
  const Case cases[] = {
      {u"Chrome Legacy Window", u"Anything", true},
      {u"chrome legacy window", u"Anything", false},
      {u"Chrome Legacy Window ", u"Anything", false},
      {u"", u"Chrome_WidgetWin_0", true},
      {u"", u"Intermediate D3D Window", true},
      {u"", u"Chrome_RenderWidgetHostHWND", true},
      {u"Page - Google Chrome", u"Chrome_WidgetWin_1", false},
      {u"", u"chrome_widgetwin_0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_chrome_inner_window(add(c.title, c.cls)), c.inner)
        << utf16_to_utf8(c.title) << utf16_to_utf8(c.cls);
  }
}

TEST_F(WindowInfo, CollectTopWindowKeepsWhatAUserSees) {
  struct Case {
    const char* what;
    SimWindow w;
    bool kept;
  };
  auto make = [](std::u16string title, std::u16string cls, std::int64_t ex = 0, Rect r = {0, 0, 100, 100}) {
    SimWindow w;
    w.title = std::move(title);
    w.class_name = std::move(cls);
    w.ex_style = ex;
    w.rect = r;
    return w;
  };
  SimWindow hidden = make(u"Hidden", u"A");
  hidden.visible = false;
  SimWindow cloaked = make(u"Cloaked", u"A");
  cloaked.cloaked = 2;
  // The window is cloaked, but with DWM failing that cannot be read, and an unknown state counts
  // as not cloaked.
  SimWindow cloak_unknown = make(u"No DWM", u"A");
  cloak_unknown.dwm_fails = true;
  cloak_unknown.cloaked = 1;
  SimWindow minimized = make(u"Minimised", u"A");
  minimized.minimized = true;
  // The window rectangle is 100 by 100 but the frame only 1 wide. It is dropped, so the size test
  // looks at the frame.
  SimWindow thin_frame = make(u"Thin frame", u"A");
  thin_frame.frame = Rect{0, 0, 1, 100};
  // A tool window needs a title, except for the taskbar and open menus, which are known by class;
  // an ordinary window needs none. The smallest size kept is 2 by 2, as in {5, 5, 7, 7}. A
  // minimised window is kept.
  const Case cases[] = {
      {"plain", make(u"Editor", u"Notepad"), true},
      {"untitled plain window", make(u"", u"A"), true},
      {"taskbar", make(u"", u"Shell_TrayWnd", os::ex_style::kToolWindow), true},
      {"open menu", make(u"", u"#32768", os::ex_style::kToolWindow), true},
      {"nameless tool window", make(u"", u"Tip", os::ex_style::kToolWindow), false},
      {"titled tool window", make(u"Palette", u"Tip", os::ex_style::kToolWindow), true},
      {"hidden", hidden, false},
      {"cloaked", cloaked, false},
      {"cloaking unknown", cloak_unknown, true},
      {"one pixel wide", make(u"A", u"A", 0, {0, 0, 1, 100}), false},
      {"one pixel high", make(u"A", u"A", 0, {0, 0, 100, 1}), false},
      {"two by two", make(u"A", u"A", 0, {5, 5, 7, 7}), true},
      {"minimised", minimized, true},
      {"frame thinner than the window", thin_frame, false},
  };
  for (const Case& c : cases) {
    // Leaves one window on the desktop per case, so an earlier row cannot influence a later one.
    desktop().reset();
    WindowHandle h = add(c.w);
    std::vector<WindowHandle> list;
    // The return value is true for dropped windows too; whether a window was kept shows only in
    // the list.
    EXPECT_TRUE(collect_top_window(h, list)) << c.what;
    EXPECT_EQ(list.size(), c.kept ? 1u : 0u) << c.what;
  }
}

// The invisible window between the two leaves no gap and does not disturb the front-to-back order.
TEST_F(WindowInfo, ListTopWindowsKeepsZOrder) {
  WindowHandle a = add(u"A", u"A");
  SimWindow gone;
  gone.visible = false;
  add(gone);
  WindowHandle b = add(u"B", u"B");
  EXPECT_EQ(list_top_windows(), (std::vector<WindowHandle>{a, b}));
}

// The popup counts as inner because of its title, and its owner link leads to the main window.
TEST_F(WindowInfo, OwnerTopWindowPrefersTheRootOwner) {
  WindowHandle main_window = add(u"Main", u"Chrome_WidgetWin_1", 10, {0, 0, 50, 50});
  SimWindow popup;
  popup.title = u"Chrome Legacy Window";
  popup.pid = 10;
  popup.owner = main_window;
  EXPECT_EQ(owner_top_window(add(popup)), main_window);
}

// With no owner to follow, the search goes through the visible windows of the same process. It
// passes over the other pid, the untitled window and the inner one, though all are larger than the
// winner. "Big" and "Same size" both cover 60000 pixels (300 x 200 and 200 x 300), and the one
// further in front wins.
TEST_F(WindowInfo, OwnerTopWindowFallsBackToTheLargestTitledWindowOfTheProcess) {
  SimWindow inner;
  inner.class_name = u"Chrome_WidgetWin_0";
  inner.pid = 10;
  inner.rect = {0, 0, 2000, 2000};
  WindowHandle w = add(inner);
  add(u"Other process", u"A", 11, {0, 0, 900, 900});
  add(u"", u"Untitled", 10, {0, 0, 800, 800});
  add(u"Chrome Legacy Window", u"A", 10, {0, 0, 800, 800});
  WindowHandle first_big = add(u"Big", u"A", 10, {0, 0, 300, 200});
  add(u"Same size", u"A", 10, {0, 0, 200, 300});
  add(u"Small", u"A", 10, {0, 0, 100, 100});
  EXPECT_EQ(owner_top_window(w), first_big);
}

TEST_F(WindowInfo, OwnerTopWindowOfALoneInnerWindowIsItself) {
  WindowHandle w = add(u"Chrome Legacy Window", u"A", 10);
  add(u"Hidden sibling", u"A", 10);
  // The last window added is at the back of the z-order, so this hides the sibling; it has to run
  // before "Flat" is added.
  desktop().with_window(desktop().z_order().back(), [](SimWindow& s) { s.visible = false; });
  // A window without height has no area and does not qualify, which leaves no candidate, so the
  // inner window itself is returned.
  add(u"Flat", u"A", 10, {0, 0, 100, 0});
  EXPECT_EQ(owner_top_window(w), w);
}

TEST_F(WindowInfo, ForegroundTopWindow) {
  // With nothing in the foreground the result is the null handle.
  EXPECT_EQ(foreground_top_window(), WindowHandle{});

  WindowHandle browser = add(u"Page - Google Chrome", u"Chrome_WidgetWin_1", 10, {0, 0, 500, 500});
  SimWindow page;
  page.title = u"Chrome Legacy Window";
  page.class_name = u"Chrome_RenderWidgetHostHWND";
  page.pid = 10;
  // As a child window, the page leads to the browser through its parent.
  page.parent = browser;
  WindowHandle page_handle = add(page);
  desktop().set_foreground(page_handle);
  EXPECT_EQ(foreground_top_window(), browser);

  // This inner window has neither parent nor owner, so the browser is found as the largest titled
  // window of process 10.
  WindowHandle inner_top = add(u"", u"Intermediate D3D Window", 10, {0, 0, 50, 50});
  desktop().set_foreground(inner_top);
  EXPECT_EQ(foreground_top_window(), browser);

  WindowHandle editor = add(u"Editor", u"Notepad", 11);
  desktop().set_foreground(editor);
  EXPECT_EQ(foreground_top_window(), editor);
}

// Both slash styles end a folder, and a bare name is used as it is. Processes 13 and 14 fail in
// two different ways, and the path of 15 is 1037 units long; these and the unknown pid 99 give an
// empty name, not a partial one.
TEST_F(WindowInfo, ProcessExeNameIsTheLastPathPartAndIsCachedEvenWhenEmpty) {
  desktop().add_process({10, u"C:\\Program Files\\App\\MyApp.EXE"});
  desktop().add_process({11, u"/opt/tool"});
  desktop().add_process({12, u"bare.exe"});
  desktop().add_process({13, u"C:\\x.exe", true});
  desktop().add_process({14, u"C:\\y.exe", false, true});
  desktop().add_process({15, u"C:\\" + std::u16string(1030, u'z') + u".exe"});
  ExeNameCache cache;
  EXPECT_EQ(cache.name(10), "MyApp.EXE");
  EXPECT_EQ(cache.name(11), "tool");
  EXPECT_EQ(cache.name(12), "bare.exe");
  EXPECT_EQ(cache.name(13), "");
  EXPECT_EQ(cache.name(14), "");
  EXPECT_EQ(cache.name(15), "");
  EXPECT_EQ(cache.name(99), "");

  // Process 13 could be read now and process 10 is gone, but both answers still come from the
  // first lookup. Failures are remembered like names.
  desktop().add_process({13, u"C:\\now-readable.exe"});
  desktop().remove_process(10);
  EXPECT_EQ(cache.name(13), "");
  EXPECT_EQ(cache.name(10), "MyApp.EXE");
}

// The size is checked before a new entry goes in, and only a count above 512 empties the cache.
// Pid 513 finds 512 entries and makes it 513; a hit on pid 1 changes nothing; pid 514 finds 513,
// clears them all and is stored alone. Pid 1 is then read afresh.
TEST_F(WindowInfo, ExeNameCacheIsEmptiedWholeBeyond512Entries) {
  ExeNameCache cache;
  for (os::ProcessId pid = 1; pid <= 513; ++pid) cache.name(pid);
  EXPECT_EQ(cache.size(), 513u);
  desktop().add_process({1, u"C:\\late.exe"});
  EXPECT_EQ(cache.name(1), "");  // still cached
  cache.name(514);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.name(1), "late.exe");
}

// An entry is good for less than 10000 ms: at 9999 the old name still comes back, at 10000 it is
// read again. The time runs from the reading, so the lookup at 9999 does not prolong it.
TEST_F(WindowInfo, ReusedProcessIdsAndFrameHandlesAreReadAgainAfterTenSeconds) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  ExeNameCache exe_names;
  HostedAppCache hosted;
  desktop().add_process({30, u"C:\\Apps\\editor.exe"});
  EXPECT_EQ(exe_names.name(30), "editor.exe");
  desktop().add_process({30, u"C:\\Games\\tarkov.exe"});  // the id now belongs to another program
  clock.advance(std::chrono::milliseconds(9999));
  EXPECT_EQ(exe_names.name(30), "editor.exe");
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(exe_names.name(30), "tarkov.exe");

  desktop().add_process({40, u"C:\\Windows\\System32\\ApplicationFrameHost.exe"});
  desktop().add_process({41, u"C:\\Apps\\Calculator.exe"});
  desktop().add_process({42, u"C:\\Games\\tarkov.exe"});
  WindowHandle frame = add(u"App", u"ApplicationFrameWindow", 40);
  SimWindow first;
  first.parent = frame;
  first.pid = 41;
  WindowHandle child = add(first);
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "Calculator.exe");
  // The frame keeps its handle while the hosted application behind it changes, so the second half
  // tests the age of the hosted name rather than that of a process name.
  desktop().remove_window(child);
  SimWindow second;
  second.parent = frame;
  second.pid = 42;
  add(second);
  clock.advance(std::chrono::milliseconds(9999));
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "Calculator.exe");
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "tarkov.exe");
}

TEST_F(WindowInfo, StoreApplicationFramesNameTheHostedApplication) {
  desktop().add_process({20, u"C:\\Windows\\System32\\ApplicationFrameHost.exe"});
  desktop().add_process({21, u"C:\\Program Files\\WindowsApps\\Calculator.exe"});
  desktop().add_process({22, u"C:\\Windows\\notepad.exe"});
  WindowHandle frame = add(u"Calculator", u"ApplicationFrameWindow", 20);
  SimWindow own_child;
  own_child.parent = frame;
  own_child.pid = 20;
  add(own_child);
  ExeNameCache exe_names;
  HostedAppCache hosted;

  // The only child belongs to the frame's own process, so there is no hosted application yet. The
  // frame's own name is returned but not stored as a hosted one, which lets the application be
  // found as soon as its window appears.
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "ApplicationFrameHost.exe");
  EXPECT_EQ(hosted.find(frame), std::nullopt);

  SimWindow app_child;
  app_child.parent = frame;
  app_child.pid = 21;
  WindowHandle child = add(app_child);
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "Calculator.exe");
  EXPECT_EQ(hosted.find(frame), "Calculator.exe");
  desktop().remove_window(child);
  // The hosted window is gone, but the remembered name still stands for the frame.
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "Calculator.exe");

  EXPECT_EQ(window_app_name(add(u"Editor", u"Notepad", 22), exe_names, hosted), "notepad.exe");
  EXPECT_EQ(window_app_name(WindowHandle{0x999}, exe_names, hosted), "");
}

// A hosted process whose name cannot be read counts as not found: the frame's own name is used,
// and nothing is stored that would block a later, successful reading.
TEST_F(WindowInfo, StoreFrameWithAnUnreadableHostedProcessKeepsItsOwnName) {
  desktop().add_process({20, u"C:\\applicationframehost.EXE"});
  desktop().add_process({21, u"C:\\hidden.exe", true});
  WindowHandle frame = add(u"App", u"ApplicationFrameWindow", 20);
  SimWindow child;
  child.parent = frame;
  child.pid = 21;
  add(child);
  ExeNameCache exe_names;
  HostedAppCache hosted;
  EXPECT_EQ(window_app_name(frame, exe_names, hosted), "applicationframehost.EXE");
  EXPECT_EQ(hosted.find(frame), std::nullopt);
}

TEST_F(WindowInfo, DemoSceneWindowsHaveTheirApplications) {
  desktop().load(*os::sim::parse_scene(os::sim::demo_scene_json(), "demo"));
  ExeNameCache exe_names;
  HostedAppCache hosted;
  std::vector<std::string> apps;
  // Lists the names from front to back, with both caches shared across the loop, so the order of
  // the expected list is the z-order of the scene.
  for (WindowHandle w : list_top_windows()) apps.push_back(window_app_name(w, exe_names, hosted));
  EXPECT_EQ(apps, (std::vector<std::string>{"explorer.exe", "notepad.exe", "notepad.exe", "chrome.exe",
                                            "stickynotes.exe"}));
  EXPECT_EQ(foreground_top_window(), desktop().find_window("save_as"));
  EXPECT_EQ(owner_top_window(desktop().find_window("browser_page")), desktop().find_window("browser"));
}

}  // namespace
}  // namespace talvoro::wm
