#include "tools/screen_view.h"

#include <gtest/gtest.h>

namespace talvoro::tools {
namespace {

TEST(ScreenView, TheFirstViewThatApplies) {
  struct Case {
    ViewRequest request;
    ScreenView view;
  } cases[] = {
      {{}, ScreenView::Overview},
      {{.since = 4}, ScreenView::Changes},
      {{.since = 0}, ScreenView::Changes},
      {{.since = 4, .has_window = true}, ScreenView::Changes},
      {{.since = -1}, ScreenView::FilteredMap},
      {{.since = 4, .has_query = true}, ScreenView::FilteredMap},
      {{.since = 4, .has_region = true}, ScreenView::FilteredMap},
      {{.has_query = true}, ScreenView::FilteredMap},
      {{.has_window = true}, ScreenView::FilteredMap},
      {{.has_region = true}, ScreenView::FilteredMap},
      {{.all_windows = true}, ScreenView::FilteredMap},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_screen_view(c.request), c.view)
        << c.request.since.value_or(-99) << c.request.has_query << c.request.has_window
        << c.request.has_region << c.request.all_windows;
  }
}

map::WindowRecord window(std::string id, std::string title, map::WindowHandle h, map::MapRect rect) {
  map::WindowRecord w;
  w.id = std::move(id);
  w.title = std::move(title);
  w.exe = "app.exe";
  w.handle = h;
  w.rect = rect;
  w.scanned = true;
  return w;
}

map::ElementRecord element(std::string id, map::WindowHandle h, std::string name, std::int64_t x) {
  map::ElementRecord e;
  e.id = std::move(id);
  e.source = "uia";
  e.role = "button";
  e.name = std::move(name);
  e.rect = {x, 100, x + 80, 130};
  e.window = h;
  e.interactive = true;
  return e;
}

// The foreground editor with a small popup above it, the taskbar, a window kept in the map by an
// earlier read, a dialog the editor owns, a window below, and windows without elements.
struct OverviewFixture {
  std::vector<map::WindowRecord> seen{
      window("w5", "Save as", 5, {600, 300, 1000, 600}),
      window("w6", "Taskbar", 6, {0, 1032, 1920, 1080}),
      window("w7", "Calculator", 7, {1400, 100, 1800, 700}),
      window("w1", "Notes - Editor", 1, {0, 0, 1600, 1000}),
      window("w8", "Find", 8, {200, 200, 600, 400}),
      window("w2", "Paint", 2, {100, 100, 1700, 1000}),
      window("w3", "Explorer", 3, {0, 0, 800, 600}),
      window("w4", "Read but empty", 4, {0, 0, 800, 600}),
  };
  std::vector<map::ElementRecord> elements{
      element("5.1", 5, "Save", 620),      element("5.2", 5, "Cancel", 720), element("6.1", 6, "Start", 0),
      element("6.2", 6, "Search", 100),    element("7.1", 7, "7", 1420),     element("7.2", 7, "8", 1520),
      element("7.3", 7, "9", 1620),        element("1.1", 1, "File", 10),    element("1.2", 1, "Edit", 110),
      element("8.1", 8, "Find next", 220), element("2.1", 2, "Brush", 120),
  };
  std::unordered_set<map::WindowHandle> selected{5, 6, 7, 1, 8, 2, 4};
  std::unordered_set<map::WindowHandle> kept{7};
  std::vector<map::ListedWindow> listed;
  std::unordered_map<map::WindowHandle, std::size_t> counts;

  OverviewFixture() {
    for (auto& w : seen) w.scanned = selected.contains(w.handle);
    seen[3].foreground = true;
    for (const auto& w : seen)
      listed.push_back({w.id, w.title, w.exe, w.note, w.handle, w.rect, w.minimized, w.foreground});
  }

  OverviewScene scene(map::WindowHandle fg, map::WindowHandle acted = 0) {
    counts.clear();
    for (const auto& e : elements) ++counts[e.window];
    return OverviewScene{
        .header = "[map seq=3]",
        .seen_windows = listed,
        .element_counts = counts,
        .read_windows = selected,
        .kept = kept,
        .map_windows = seen,
        .map_elements = elements,
        .foreground = fg,
        .acted = acted,
        .screen_width = 1920,
        .screen_height = 1080,
        .owner_of = [](map::WindowHandle w) -> map::WindowHandle { return w == 8 ? 1 : 0; },
    };
  }
};

TEST(ScreenOverview, ShowsTheForegroundAndWhatStandsAboveIt) {
  OverviewFixture f;
  EXPECT_EQ(render_overview(f.scene(1), "all", 250),
            "[map seq=3]\n"
            "w5 \"Save as\" app.exe 600,300 400x300\n"
            " 5.1 button \"Save\" @660,115\n"
            " 5.2 button \"Cancel\" @760,115\n"
            "w1 \"Notes - Editor\" app.exe 0,0 1600x1000 FOREGROUND\n"
            " 1.1 button \"File\" @50,115\n"
            " 1.2 button \"Edit\" @150,115\n"
            "w8 \"Find\" app.exe 200,200 400x200\n"
            " 8.1 button \"Find next\" @260,115\n"
            "w6 \"Taskbar\" app.exe 0,1032 1920x48 -- 2 elements not shown: screen(window=\"w6\")\n"
            "w7 \"Calculator\" app.exe 1400,100 400x600 -- 3 elements not shown: screen(window=\"w7\")\n"
            "w2 \"Paint\" app.exe 100,100 1600x900 -- 1 elements not shown: screen(window=\"w2\")\n"
            "other windows: w3 \"Explorer\" app.exe 0,0 800x600");
}

TEST(ScreenOverview, WithNothingToShowRendersTheWholeMap) {
  OverviewFixture f;
  f.elements = {element("6.1", 6, "Start", 0), element("7.1", 7, "7", 1420)};
  EXPECT_EQ(render_overview(f.scene(0), "all", 250),
            "[map seq=3]\n"
            "w5 \"Save as\" app.exe 600,300 400x300\n"
            "w6 \"Taskbar\" app.exe 0,1032 1920x48\n"
            " 6.1 button \"Start\" @40,115\n"
            "w7 \"Calculator\" app.exe 1400,100 400x600\n"
            " 7.1 button \"7\" @1460,115\n"
            "w1 \"Notes - Editor\" app.exe 0,0 1600x1000 FOREGROUND\n"
            "w8 \"Find\" app.exe 200,200 400x200\n"
            "w2 \"Paint\" app.exe 100,100 1600x900\n"
            "w4 \"Read but empty\" app.exe 0,0 800x600\n"
            "other windows: w3 \"Explorer\" app.exe 0,0 800x600");
}

}  // namespace
}  // namespace talvoro::tools
