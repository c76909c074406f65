#include "map/map_text.h"
#include "map/element_text.h"

#include <gtest/gtest.h>

#include "os/env.h"

namespace talvoro::map {
namespace {

WindowRecord window(std::string id, std::string title, WindowHandle h, bool scanned, bool fg = false) {
  return WindowRecord{std::move(id), std::move(title), "app.exe", "", h, {10, 20, 810, 620}, false, fg,
                      scanned};
}

ElementRecord el(std::string id, std::string role, std::string name, MapRect rect, std::int64_t depth = 1,
                 WindowHandle w = 1) {
  ElementRecord e;
  e.id = std::move(id);
  e.source = "uia";
  e.role = std::move(role);
  e.name = std::move(name);
  e.rect = rect;
  e.window = w;
  e.depth = depth;
  e.interactive = e.role == "button" || e.role == "link" || e.role == "checkbox" || e.role == "edit";
  return e;
}

MapTextArgs all(std::size_t limit = 100) {
  MapTextArgs a;
  a.limit = limit;
  return a;
}

TEST(ClipText, FoldsQuotesAndCuts) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  } cases[] = {
      {"  Save \n\t as  ", 100, "Save as"},
      {"say \"hi\"", 100, "say 'hi'"},
      {std::string(101, 'x'), 100, std::string(99, 'x') + "…"},
      {std::string(100, 'x'), 100, std::string(100, 'x')},
      {"Привет мир", 6, "Приве…"},
      {" \n\t ", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_text(c.in, c.n), c.out) << c.in;
}

TEST(MapWindowLine, FieldsAndFlags) {
  WindowRecord w = window("w3", "Notes \"draft\"", 7, true, true);
  w.minimized = true;
  w.note = "[elevated]";
  EXPECT_EQ(map_window_line(w), "w3 \"Notes 'draft'\" app.exe 10,20 800x600 minimized FOREGROUND [elevated]");
}

TEST(RenderMapText, DialogOverEditorWithOtherWindows) {
  std::vector<WindowRecord> windows = {window("w2", "Save changes?", 2, true, true),
                                       window("w1", "Editor", 1, true), window("w5", "Taskbar", 5, false)};
  ElementRecord edit = el("1.1", "edit", "Text", {0, 0, 600, 400}, 1, 1);
  edit.value = "hello";
  ElementRecord check = el("2.3", "checkbox", "Don't ask", {10, 10, 30, 30}, 2, 2);
  check.states = {"unchecked"};
  ElementRecord pane = el("2.1", "pane", "", {0, 0, 300, 100}, 1, 2);
  pane.container = true;
  std::vector<ElementRecord> elements = {pane, el("2.2", "button", "Save", {100, 50, 160, 70}, 2, 2), check,
                                         edit};
  EXPECT_EQ(render_map_text(windows, elements, all()),
            "w2 \"Save changes?\" app.exe 10,20 800x600 FOREGROUND\n"
            " 2.1 pane @150,50 300x100\n"
            "  2.2 button \"Save\" @130,60\n"
            "  2.3 checkbox \"Don't ask\" @20,20 unchecked\n"
            "w1 \"Editor\" app.exe 10,20 800x600\n"
            " 1.1 edit \"Text\" =\"hello\" @300,200 600x400\n"
            "other windows: w5 \"Taskbar\" app.exe 10,20 800x600");
}

TEST(RenderMapText, FiltersAndLimit) {
  std::vector<WindowRecord> windows = {window("w1", "Editor", 1, true), window("w2", "Empty", 2, true)};
  std::vector<ElementRecord> elements = {el("1.1", "button", "Open", {0, 0, 10, 10}),
                                         el("1.2", "text", "Status", {20, 0, 30, 10}),
                                         el("1.3", "button", "Close", {40, 0, 50, 10})};
  MapTextArgs q = all();
  q.query = "OPEN";
  EXPECT_EQ(render_map_text(windows, elements, q),
            "w1 \"Editor\" app.exe 10,20 800x600\n 1.1 button \"Open\" @5,5");

  MapTextArgs interactive = all();
  interactive.filter = "interactive";
  interactive.window = "w1";
  EXPECT_EQ(render_map_text(windows, elements, interactive),
            "w1 \"Editor\" app.exe 10,20 800x600\n 1.1 button \"Open\" @5,5\n 1.3 button \"Close\" @45,5");

  MapTextArgs nowhere = all();
  nowhere.window = "no such window";
  EXPECT_EQ(render_map_text(windows, elements, nowhere), "");

  MapTextArgs edge = all();
  edge.region = MapRect{5, 5, 25, 5};  // centres (5,5) and (25,5) lie on the edges
  EXPECT_EQ(render_map_text(windows, elements, edge),
            "w1 \"Editor\" app.exe 10,20 800x600\n 1.1 button \"Open\" @5,5\n 1.2 text \"Status\" @25,5");

  EXPECT_EQ(render_map_text(windows, elements, all(2)),
            "w1 \"Editor\" app.exe 10,20 800x600\n 1.1 button \"Open\" @5,5\n 1.2 text \"Status\" @25,5\n"
            "w2 \"Empty\" app.exe 10,20 800x600\n"
            "… 1 more elements not shown (narrow with query/window/region or raise limit)");
}

TEST(RenderMapText, ProseRunWithInlineLinks) {
  std::vector<WindowRecord> windows = {window("w1", "Page", 1, true)};
  std::vector<ElementRecord> elements = {
      el("1.1", "text", "Read the", {0, 0, 60, 16}), el("1.2", "link", "manual", {64, 0, 110, 16}),
      el("1.3", "text", ", then see", {110, 0, 180, 16}), el("1.4", "link", "[3]", {182, 0, 196, 16}),
      el("1.5", "text", ".", {196, 0, 200, 16})};
  EXPECT_EQ(render_map_text(windows, elements, all()),
            "w1 \"Page\" app.exe 10,20 800x600\n"
            " 1.1 text \"Read the [manual](1.2), then see[3](1.4).\" @30,8");

  os::ScopedEnvVar no_prose("TALVORO_PROSE", "0");
  EXPECT_EQ(render_map_text(windows, elements, all()),
            "w1 \"Page\" app.exe 10,20 800x600\n 1.1 text \"Read the\" @30,8\n 1.2 link \"manual\" @87,8\n"
            " 1.3 text \", then see\" @145,8\n 1.4 link \"[3]\" @189,8\n 1.5 text \".\" @198,8");
}

TEST(RenderMapText, TwoProsePiecesStayPlainLines) {
  std::vector<WindowRecord> windows = {window("w1", "Page", 1, true)};
  std::vector<ElementRecord> elements = {el("1.1", "text", "Hello", {0, 0, 40, 16}),
                                         el("1.2", "link", "world", {44, 0, 90, 16})};
  EXPECT_EQ(render_map_text(windows, elements, all()),
            "w1 \"Page\" app.exe 10,20 800x600\n 1.1 text \"Hello\" @20,8\n 1.2 link \"world\" @67,8");
}

TEST(RenderMapText, CompactRow) {
  std::vector<WindowRecord> windows = {window("w1", "Mail", 1, true)};
  ElementRecord row = el("1.1", "row", "Invoice from Ann", {0, 0, 500, 20}, 2);
  row.states = {"selected", "focused"};
  ElementRecord check = el("1.2", "checkbox", "Select", {0, 0, 20, 20}, 3);
  check.states = {"unchecked", "focusable"};
  std::vector<ElementRecord> elements = {row, check, el("1.3", "cell", "Ann", {20, 0, 100, 20}, 3),
                                         el("1.4", "cell", "12 May", {100, 0, 200, 20}, 3),
                                         el("1.5", "button", "Invoice from Ann", {200, 0, 300, 20}, 3)};
  EXPECT_EQ(
      render_map_text(windows, elements, all()),
      "w1 \"Mail\" app.exe 10,20 800x600\n"
      " 1.1 row \"Invoice from Ann\" @250,10 selected -> 1.2 checkbox \"Select\" unchecked · \"12 May\" · "
      "1.5 button");
}

TEST(RenderMapText, WideElementsShowTheirSize) {
  std::vector<WindowRecord> windows = {window("w1", "App", 1, true)};
  std::vector<ElementRecord> elements = {el("1.1", "button", "Wide", {0, 0, 401, 10}),
                                         el("1.2", "button", "Edge", {0, 0, 400, 10})};
  EXPECT_EQ(
      render_map_text(windows, elements, all()),
      "w1 \"App\" app.exe 10,20 800x600\n 1.1 button \"Wide\" @200,5 401x10\n 1.2 button \"Edge\" @200,5");
}

}  // namespace
}  // namespace talvoro::map
