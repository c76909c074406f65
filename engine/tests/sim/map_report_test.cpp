#include <gtest/gtest.h>

#include "compose/vision_filters.h"
#include "map/change_report.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "map/scan_passes.h"
#include "map_engine_fixture.h"

namespace talvoro::map::testing {
namespace {

// Stacks n buttons of 80 x 25 pixels at a pitch of 30, which leaves 5 pixels between neighbours.
// Names carry the index: n = 3 at top 100 gives tops 100, 130 and 160 and names ending in 0, 1 and
// 2.
std::vector<WalkedElement> buttons(const std::string& prefix, int n, std::int64_t left, std::int64_t top) {
  std::vector<WalkedElement> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(el("button", prefix + " " + std::to_string(i),
                     {left, top + 30 * i, left + 80, top + 30 * i + 25}, 1, true));
  }
  return out;
}

// Takes the lock itself and returns a copy, so the lock is free again before the next scan.
std::uint64_t seq_now(Engine& e) {
  std::lock_guard lock(e.state_lock);
  return e.state.map.seq;
}

// The windows lie on both sides of the limit: Closing loses 4 elements and Hiding 5, so each is
// summed up in one line, while Small loses 3 and gets a line per element. Main keeps its button,
// the 1 el of the header.
TEST_F(MapEngineTest, WindowsThatWentAwayGetOneLineFromFourElementsOn) {
  WindowHandle main_window = add_window("Main", "main.exe", {0, 0, 1920, 1080});
  WindowHandle closing = add_window("Closing", "tool.exe", {0, 0, 1920, 1080});
  WindowHandle hiding = add_window("Hiding", "tool2.exe", {0, 0, 1920, 1080});
  WindowHandle small = add_window("Small", "tool3.exe", {0, 0, 1920, 1080});
  fake().trees[main_window] = buttons("Main", 1, 10, 10);
  fake().trees[closing] = buttons("Close", 4, 100, 100);
  fake().trees[hiding] = buttons("Hide", 5, 300, 100);
  fake().trees[small] = buttons("Small", 3, 500, 100);
  focus(main_window);
  scan_screen(engine(), true, std::nullopt, false);
  std::uint64_t since = seq_now(engine());

  os::sim::desktop().remove_window(os::WindowHandle(closing));
  os::sim::desktop().with_window(os::WindowHandle(hiding), [](os::sim::SimWindow& w) { w.minimized = true; });
  fake().trees[small].clear();
  scan_screen(engine(), true, std::nullopt, false);
  auto report = diff_since_seq(engine(), since, false, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report,
            "[seq 2 | 1920x1080 | fg w1 \"Main\" | 1 el | 0ms | changes since seq 1]\n"
            "- window w2 \"Closing\" closed (4 elements gone)\n"
            "- window w3 \"Hiding\" minimized (5 elements gone)\n"
            "- 4.1 button \"Small 0\"\n"
            "- 4.2 button \"Small 1\"\n"
            "- 4.3 button \"Small 2\"");
}

TEST_F(MapEngineTest, OtherWindowsAreNamedByTheirNumberOfChanges) {
  WindowHandle fg = add_window("Work", "work.exe", {0, 0, 1920, 1080});
  std::vector<WindowHandle> others;
  for (int i = 0; i < 5; ++i)
    others.push_back(
        add_window("Other " + std::to_string(i), "o" + std::to_string(i) + ".exe", {0, 0, 100, 100}));
  focus(fg);
  // True as the second argument reads the background windows too. Their trees are still empty
  // here, so the buttons added below count as changes since this scan.
  scan_screen(engine(), true, std::nullopt, false);
  std::uint64_t since = seq_now(engine());
  // These add up to the 23 elements of the header. The summary names the four windows with the
  // most changes in falling order, so Other 0 with its single change is left out, and the tie at 5
  // keeps Other 1 before Other 3.
  int counts[] = {1, 5, 9, 5, 3};
  for (int i = 0; i < 5; ++i) fake().trees[others[i]] = buttons("B" + std::to_string(i), counts[i], 0, 0);
  scan_screen(engine(), true, std::nullopt, false);
  EXPECT_EQ(diff_since_seq(engine(), since, true, std::nullopt),
            "[seq 2 | 1920x1080 | fg w1 \"Work\" | 23 el | 0ms | changes since seq 1]\n"
            "(also changed in other windows: Other 2 (9), Other 1 (5), Other 3 (5), Other 4 (3); "
            "screen(since=1) shows them)");
  // Nothing at all changed in the window acted on.
  scan_screen(engine(), true, std::nullopt, false);
  // Limited to one window, the report does not mention the others, although they did change since
  // seq 1. The scan just before found nothing new, so the map number is still 2.
  EXPECT_EQ(diff_since_seq(engine(), since, false, fg),
            "[seq 2 | 1920x1080 | fg w1 \"Work\" | 23 el | 0ms | no changes in this window since seq 1]");
}

TEST_F(MapEngineTest, LongReportsStopAtTwoHundredLines) {
  WindowHandle w = add_window("List", "list.exe", {0, 0, 1920, 1080});
  focus(w);
  scan_screen(engine(), false, std::nullopt, false);
  std::uint64_t since = seq_now(engine());
  std::vector<WalkedElement> rows;
  for (int i = 0; i < 201; ++i) {
    // Far apart and of different roles, so that no two make one line.
    rows.push_back(el(i % 2 ? "button" : "checkbox", "Row " + std::to_string(i),
                      {10, 40 * i, 90, 40 * i + 20}, 1, true));
  }
  fake().trees[w] = rows;
  scan_screen(engine(), false, std::nullopt, false);
  auto report = diff_since_seq(engine(), since, false, std::nullopt);
  ASSERT_TRUE(report);
  // The header, 200 element lines and the closing note make 202 lines, hence 201 newlines, as the
  // last line has none. Of the 201 new rows exactly one is left over for the note.
  std::size_t lines = static_cast<std::size_t>(std::count(report->begin(), report->end(), '\n'));
  EXPECT_EQ(lines, 201u);
  EXPECT_EQ(report->substr(report->rfind('\n') + 1), "… 1 more lines");
}

TEST_F(MapEngineTest, HeaderFieldsAndNotes) {
  WindowHandle w = add_window("A window with a rather long title that needs cutting somewhere", "Python.EXE",
                              {0, 0, 800, 600});
  focus(w);
  scan_screen(engine(), false, std::nullopt, false);
  // Held to the end of the test, because info refers into the engine's shared state and is edited
  // in place between the header calls.
  std::lock_guard lock(engine().state_lock);
  MapInfo& info = *engine().state.info;
  info.scan_ms = 84.6;
  info.ocr = true;
  // 84.6 is rounded to 85ms. The title is cut to 50 characters with the ellipsis counted: 49 of
  // its own, then the mark.
  EXPECT_EQ(map_header_line(engine(), "extra"),
            "[seq 1 | 1920x1080 | fg w1 \"A window with a rather long title that needs cutt…\" | 0 el | "
            "85ms +ocr | "
            "extra]");
  // A tie goes to the even number: 2.5 is shown as 2ms, where rounding halves up would give 3ms.
  info.scan_ms = 2.5;
  info.elements.push_back(LiveElement{"1.v1", "icon", "", {}, "vision"});
  info.pixels_fg = false;
  EXPECT_EQ(
      map_header_line(engine(), ""),
      "[seq 1 | 1920x1080 | fg w1 \"A window with a rather long title that needs cutt…\" | 1 el | 2ms | "
      "screenshots-only]");
  // The title of a blocked program must not reach the header, so the policy text replaces both the
  // window id and the title while the other fields stay.
  fake().blocked = {"game.exe"};
  WindowHandle game = add_window("Game", "game.exe", {0, 0, 100, 100});
  info.fg = game;
  EXPECT_EQ(map_header_line(engine(), ""),
            "[seq 1 | 1920x1080 | fg BLOCKED APP (hidden by policy) | 1 el | 2ms | screenshots-only]");
  info.fg = 0;
  EXPECT_EQ(map_header_line(engine(), ""), "[seq 1 | 1920x1080 | fg ? | 1 el | 2ms | screenshots-only]");
}

// The automatic scan keeps the three tree elements and sets ocr_missed. That flag has to make the
// refresh scan again, since nothing on the screen changes in between.
TEST_F(MapEngineTest, OcrForAPoorTreeOnToolScansOnly) {
  WindowHandle w = add_window("Viewer", "viewer.exe", {0, 0, 800, 600});
  fake().ocr_engine = true;
  fake().trees[w] = {el("button", "Close", {700, 10, 790, 40}, 1, true),
                     el("pane", "Content", {0, 50, 400, 300}, 1, false, true),
                     el("image", "Photo", {10, 60, 390, 290}, 2)};
  // The first line lies inside the Close button and has its name, so it adds nothing. The other
  // two start at 10,320 and 20,330; divided by 24 and rounded down, both give cell 0,13, so one
  // element comes out of them.
  fake().ocr_lines = {{"Close", {705, 15, 785, 35}},
                      {"Holiday 2025", {10, 320, 200, 340}},
                      {"Holiday 2025", {20, 330, 200, 350}}};
  focus(w);
  // The autoscan leaves OCR out and says so; the next read does it.
  scan_screen(engine(), false, false, true);
  {
    std::lock_guard lock(engine().state_lock);
    EXPECT_TRUE(engine().state.info->ocr_missed);
    EXPECT_EQ(engine().state.info->elements.size(), 3u);
  }
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  std::lock_guard lock(engine().state_lock);
  const MapInfo& info = *engine().state.info;
  EXPECT_FALSE(info.ocr_missed);
  EXPECT_TRUE(info.ocr);
  // "Close" is already in the tree; the second line shares the first one's 24-pixel cell.
  ASSERT_EQ(info.elements.size(), 4u);
  EXPECT_EQ(info.elements[3].id, "1.t4");  // one element counter per window, all sources
  EXPECT_EQ(info.elements[3].name, "Holiday 2025");
  // Cells are rounded down, not toward zero: -5 / 24 gives -1, which keeps text left of the origin
  // apart from text right of it.
  EXPECT_EQ(ocr_line_key("x", {-5, 48, 0, 60}), "('ocr', x, -1, 2)");
}

// The name is copied from p.key, not from key, which has already been moved from.
PixelElement pixel(std::string key, MapRect rect) {
  PixelElement p;
  p.key = std::move(key);
  p.role = "button";
  p.name = p.key;
  p.x1 = rect.left;
  p.y1 = rect.top;
  p.x2 = rect.right;
  p.y2 = rect.bottom;
  return p;
}

TEST_F(MapEngineTest, ASparseTreeFoundTwiceIsLeftOutOfTheWalkForTenSeconds) {
  WindowHandle game = add_window("Game", "game.exe", {0, 0, 1280, 720});
  fake().ocr_engine = true;
  focus(game);
  // Looks at the newest walk request, so it must be called right after the scan it asks about;
  // back() also needs at least one recorded request.
  auto walked_game = [&] {
    const auto& windows = fake().requests.back().windows;
    return std::find(windows.begin(), windows.end(), game) != windows.end();
  };
  scan_screen(engine(), false, std::nullopt, false);
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_TRUE(walked_game());
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_FALSE(walked_game());
  // Eleven seconds pass the ten-second limit, so the window is walked again although its tree is
  // still empty.
  clock().advance(std::chrono::seconds(11));
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_TRUE(walked_game());
  // A tree that turns out usable, once walked again, ends the bookkeeping.
  clock().advance(std::chrono::seconds(11));
  for (int i = 0; i < 8; ++i)
    fake().trees[game].push_back(
        el("button", "B" + std::to_string(i), {10 + 40 * i, 10, 40 + 40 * i, 40}, 1, true));
  scan_screen(engine(), false, std::nullopt, false);
  std::lock_guard lock(engine().state_lock);
  EXPECT_FALSE(engine().state.sparse_seen.contains(game));
  EXPECT_FALSE(engine().state.sparse_until.contains(game));
}

// The pixel elements lie in Front, in Back and on bare desktop right of both windows. Reading the
// front window keeps the first, reading all windows adds the second, and the last belongs to no
// window and is dropped both times.
TEST_F(MapEngineTest, ScreenshotsOnlyKeepsThePixelsOfTheReadWindows) {
  WindowHandle front = add_window("Front", "front.exe", {0, 0, 600, 400});
  add_window("Back", "back.exe", {1000, 500, 1600, 900});
  focus(front);
  fake().pixels = {pixel("in back", {1100, 600, 1180, 630}), pixel("in front", {100, 100, 180, 130}),
                   pixel("on the desktop", {1700, 100, 1750, 130})};
  talvoro::set_element_source("vision");
  scan_screen(engine(), false, std::nullopt, false);
  auto names = [&] {
    std::vector<std::string> out;
    std::lock_guard lock(engine().state_lock);
    for (const LiveElement& e : engine().state.info->elements) out.push_back(e.id + " " + e.name);
    return out;
  };
  EXPECT_TRUE(fake().requests.empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"1.v1 in front"}));
  scan_screen(engine(), true, std::nullopt, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"1.v1 in front", "2.v1 in back"}));
  std::lock_guard lock(engine().state_lock);
  EXPECT_EQ(map_header_line(engine(), ""),
            "[seq 2 | 1920x1080 | fg w1 \"Front\" | 2 el | 0ms | screenshots-only]");
}

TEST_F(MapEngineTest, AGamesPerformanceOverlayStaysHiddenForAMinute) {
  WindowHandle game = add_window("Game", "game.exe", {0, 0, 1000, 1000});
  fake().ocr_engine = true;
  // Plugs in the real text check, so the outcome depends on what it takes for an overlay token.
  engine().ports.is_perf_overlay_text = compose::is_perf_overlay_text;
  focus(game);
  // The tokens of a corner's texts count together: FPS and 45% in the top-left 120 x 140 pixels
  // make two, and the map label beside them falls in the widened box; the one GPU 45% at the top
  // right holds two tokens by itself; the lone FPS 99 there, seen alone in a later frame, is one.
  fake().pixels = {pixel("FPS", {10, 10, 60, 30}), pixel("45%", {10, 40, 70, 60}),
                   pixel("Map", {100, 10, 118, 30}), pixel("GPU 45%", {900, 10, 980, 30}),
                   pixel("Start", {400, 400, 600, 450})};
  auto names = [&] {
    std::vector<std::string> out;
    std::lock_guard lock(engine().state_lock);
    for (const LiveElement& e : engine().state.info->elements) out.push_back(e.name);
    return out;
  };
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"Start"}));
  // A frame where the overlay reads differently is still covered by the remembered boxes.
  fake().pixels = {pixel("60", {10, 10, 60, 30}), pixel("45", {10, 40, 70, 60}),
                   pixel("99", {900, 10, 980, 30}), pixel("Start", {400, 400, 600, 450})};
  clock().advance(std::chrono::seconds(59));
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"Start"}));
  // Now 61 seconds after the first scan, the remembered boxes have expired. The frame at 59
  // seconds did not renew them, or these texts would still be hidden.
  clock().advance(std::chrono::seconds(2));
  fake().pixels[2] = pixel("FPS 99", {900, 10, 980, 30});
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"60", "45", "FPS 99", "Start"}));
}

}  // namespace
}  // namespace talvoro::map::testing
