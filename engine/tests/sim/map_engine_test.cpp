#include <gtest/gtest.h>

#include <future>

#include "../temp_folder.h"
#include "map/change_report.h"
#include "map/engine_settings.h"
#include "map/engine_start.h"
#include "map/engine_status.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "map/window_list.h"
#include "map_engine_fixture.h"
#include "os/env.h"

namespace talvoro::map::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::uint64_t map_seq(Engine& e) {
  std::lock_guard lock(e.state_lock);
  return e.state.map.seq;
}

std::uint64_t scans(Engine& e) {
  std::lock_guard lock(e.state_lock);
  return e.state.scans;
}

bool has_info(Engine& e) {
  std::lock_guard lock(e.state_lock);
  return e.state.info.has_value();
}

TEST_F(MapEngineTest, OneWindowIdInTheWindowListTheMapAndTheChangeReport) {
  WindowHandle popup = add_window("Updates available", "updater.exe", {1500, 900, 1900, 1000});
  WindowHandle mail = add_window("Inbox - Mail", "mail.exe", {0, 0, 1200, 800});
  fake().trees[mail] = {el("button", "New mail", {10, 10, 90, 40}, 1, true)};
  focus(mail);
  // The agent lists the windows before any scan: the popup is met first.
  auto listed = list_top_windows(engine());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "w1");
  EXPECT_EQ(listed[1].id, "w2");
  os::sim::desktop().remove_window(os::WindowHandle(popup));

  scan_screen(engine(), false, std::nullopt, false);
  std::string map = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  EXPECT_EQ(map,
            "[seq 1 | 1920x1080 | fg w2 \"Inbox - Mail\" | 1 el | 0ms]\n"
            "w2 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
            " 2.1 button \"New mail\" @50,25");
  EXPECT_EQ(find_windows_by_name(engine(), "mail").at(0).id, "w2");
  EXPECT_EQ(window_id_locked(engine(), mail), "w2");

  fake().trees[mail].push_back(el("text", "1 new message", {10, 50, 200, 70}));
  ++fake().change_seq;
  scan_screen(engine(), false, std::nullopt, false);
  auto report = diff_since_seq(engine(), 1, false, mail);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report,
            "[seq 2 | 1920x1080 | fg w2 \"Inbox - Mail\" | 2 el | 0ms | changes since seq 1]\n"
            "+ 2.2 text \"1 new message\" @105,60");
  EXPECT_EQ(render_screen_map(engine(), "all", std::nullopt, std::string("w2"), std::nullopt, 250),
            "[seq 2 | 1920x1080 | fg w2 \"Inbox - Mail\" | 2 el | 0ms]\n"
            "w2 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
            " 2.1 button \"New mail\" @50,25\n"
            " 2.2 text \"1 new message\" @105,60");
}

TEST_F(MapEngineTest, SeqRisesOnlyWhenTheMapChangesAndIdsSurviveRescans) {
  WindowHandle w = add_window("Calc", "calc.exe", {0, 0, 400, 500});
  fake().trees[w] = {el("button", "7", {10, 100, 60, 150}, 1, true),
                     el("button", "8", {70, 100, 120, 150}, 1, true)};
  focus(w);
  scan_screen(engine(), false, std::nullopt, false);
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(map_seq(engine()), 1u);
  EXPECT_EQ(scans(engine()), 2u);
  EXPECT_EQ(diff_since_seq(engine(), 1, false, std::nullopt),
            "[seq 1 | 1920x1080 | fg w1 \"Calc\" | 2 el | 0ms | no changes]");

  fake().trees[w].erase(fake().trees[w].begin());
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(map_seq(engine()), 2u);
  {
    std::lock_guard lock(engine().state_lock);
    ASSERT_EQ(engine().state.map.elements->list().size(), 1u);
    EXPECT_EQ(engine().state.map.elements->list()[0].id, "1.2");
  }
  for (int i = 0; i < 70; ++i) {
    fake().trees[w][0].name = "8 (" + std::to_string(i) + ")";
    scan_screen(engine(), false, std::nullopt, false);
  }
  EXPECT_EQ(map_seq(engine()), 72u);
  EXPECT_FALSE(diff_since_seq(engine(), 8, false, std::nullopt));
  EXPECT_TRUE(diff_since_seq(engine(), 9, false, std::nullopt));
  std::lock_guard lock(engine().context.lock);
  EXPECT_EQ(engine().context.element_history.size(), kElementHistoryMaps);
  EXPECT_EQ(engine().context.element_history.front().seq, 9u);
}

// Keeping a window in the map, switching the source and changing a pixel switch all drop the map's
// summary; a walk that then gets no answer must not show the unread elements as removed.
class SummaryDropped : public MapEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(SummaryDropped, AWalkWithoutAnswerShowsTheElementsAsNotReadAndTheirIdsComeBack) {
  talvoro::testing::TempAppData appdata;
  WindowHandle w = add_window("Editor", "editor.exe", {0, 0, 800, 600});
  fake().trees[w] = {el("button", "Save", {10, 10, 60, 40}, 1, true),
                     el("button", "Open", {70, 10, 120, 40}, 1, true),
                     el("edit", "Text", {0, 50, 800, 600}, 1, true)};
  focus(w);
  scan_screen(engine(), false, std::nullopt, false);
  const std::string full_map =
      render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);

  switch (GetParam()) {
    case 0:
      keep_window_in_map(engine(), w);
      break;
    case 1:
      set_element_source(engine(), "vision");
      set_element_source(engine(), "uia");
      break;
    case 2:
      talvoro::testing::write_bytes(appdata.data() / "settings.json", R"({"hybrid": false})");
      apply_capture_settings(engine());
      break;
  }
  ASSERT_FALSE(has_info(engine()));
  fake().walker_down = WalkFailure::NoAnswer;
  refresh_map_if_stale(engine(), false, false, std::nullopt);

  const std::string header =
      "[seq 2 | 1920x1080 | fg w1 \"Editor\" | 0 el | 0ms | UI Automation did not "
      "answer: elements not read";
  EXPECT_EQ(render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250),
            header + "]\nw1 \"Editor\" editor.exe 0,0 800x600 FOREGROUND");
  const std::string report =
      header +
      " | changes since seq 1]\n- window w1 \"Editor\": 3 elements not read this time; their ids stay";
  EXPECT_EQ(diff_since_seq(engine(), 1, false, std::nullopt), report);
  EXPECT_EQ(diff_since_seq(engine(), 1, true, std::nullopt), report);
  EXPECT_EQ(diff_since_seq(engine(), 1, false, w), report);

  // The next read asks again although nothing changed on screen, and the ids come back.
  fake().walker_down.reset();
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  std::string map = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  EXPECT_EQ(map, std::string(full_map).replace(0, 6, "[seq 3"));
  EXPECT_EQ(diff_since_seq(engine(), 1, false, std::nullopt),
            "[seq 3 | 1920x1080 | fg w1 \"Editor\" | 3 el | 0ms | changes since seq 1: nothing in the window "
            "acted on]");
}

INSTANTIATE_TEST_SUITE_P(ByKeepSourceAndPixelSwitch, SummaryDropped, ::testing::Values(0, 1, 2));

TEST_F(MapEngineTest, WithTheWorkerDownForGoodTheMapStillFollowsTheScreen) {
  set_pixel_vision_flags(false, true);  // OCR, not pixels, for a poor tree
  fake().ocr_engine = true;
  fake().walker_down = WalkFailure::Unavailable;
  WindowHandle editor = add_window("Editor", "editor.exe", {0, 0, 800, 600});
  focus(editor);
  fake().ocr_lines = {{"File Edit View", {10, 10, 200, 30}}};
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(
      render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250),
      "[seq 1 | 1920x1080 | fg w1 \"Editor\" | 1 el | 0ms +ocr | UI Automation unavailable: elements not "
      "read]\n"
      "w1 \"Editor\" editor.exe 0,0 800x600 FOREGROUND\n"
      " 1.t1 ocr \"File Edit View\" @105,20 190x20");
  // A worker that is gone does not come back: a read of an unchanged screen does not scan again.
  std::size_t walks = fake().requests.size();
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(fake().requests.size(), walks);

  // A new window in front reaches the map, with its title, its OCR text and the foreground switch.
  WindowHandle dialog = add_window("Save As", "editor.exe", {200, 150, 600, 450}, "#32770");
  os::sim::desktop().set_window_pos(os::WindowHandle(dialog), os::kHwndTop, 0, 0, 0, 0,
                                    os::swp::kNoMove | os::swp::kNoSize);
  focus(dialog);
  fake().ocr_lines = {{"File name:", {220, 300, 300, 320}}};
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(
      render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250),
      "[seq 2 | 1920x1080 | fg w2 \"Save As\" | 1 el | 0ms +ocr | UI Automation unavailable: elements not "
      "read]\n"
      "w2 \"Save As\" editor.exe 200,150 400x300 FOREGROUND\n"
      " 2.t1 ocr \"File name:\" @260,310 80x20\n"
      "other windows: w1 \"Editor\" editor.exe 0,0 800x600");
  // Not reading a tree is no finding that it is sparse: the window stays in the walks.
  std::lock_guard lock(engine().state_lock);
  EXPECT_TRUE(engine().state.sparse_seen.empty());
  EXPECT_TRUE(engine().state.sparse_until.empty());
}

TEST_F(MapEngineTest, WindowSelectionOfTheActiveScope) {
  auto win = [](std::uint64_t h, MapRect r, bool minimized = false) {
    ListedWindow w;
    w.handle = h;
    w.rect = r;
    w.minimized = minimized;
    return w;
  };
  const MapRect forty{0, 0, 1000, 400};  // exactly 40% of a 1000 x 1000 screen
  struct Case {
    const char* name;
    std::vector<ListedWindow> windows;
    WindowHandle fg;
    bool scope_all;
    std::unordered_set<WindowHandle> kept;
    std::vector<std::size_t> selected;
  } cases[] = {
      {"exactly 40% above the foreground is not taken",
       {win(1, forty), win(2, forty), win(3, {0, 0, 10, 10})},
       2,
       false,
       {},
       {1}},
      {"small popups above, stop at the foreground",
       {win(1, {0, 0, 10, 10}), win(2, {0, 0, 500, 500}), win(3, {0, 0, 10, 10})},
       2,
       false,
       {},
       {0, 1}},
      {"maximised foreground alone, kept windows after it",
       {win(1, {0, 0, 10, 10}), win(2, {-8, -8, 1008, 1008}), win(3, {0, 0, 10, 10})},
       2,
       false,
       {3},
       {1, 2}},
      {"no foreground: first six not minimised",
       {win(1, forty), win(2, forty, true), win(3, forty), win(4, forty), win(5, forty), win(6, forty),
        win(7, forty), win(8, forty)},
       0,
       false,
       {},
       {0, 2, 3, 4, 5, 6}},
      {"scope all skips minimised", {win(1, forty), win(2, forty, true), win(3, forty)}, 1, true, {}, {0, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_windows(c.windows, c.fg, 1000, 1000, c.scope_all, c.kept), c.selected) << c.name;
  }
}

TEST_F(MapEngineTest, NotesOfSleepingPagesAndElevatedWindows) {
  WindowHandle admin = add_window("Registry Editor", "regedit.exe", {0, 0, 300, 300});
  WindowHandle page = add_window("News - Browser", "browser.exe", {0, 0, 1920, 1080});
  WindowHandle other_page = add_window("Mail - Browser", "browser.exe", {0, 0, 1920, 1080});
  os::sim::set_process_token_elevation(os::sim::desktop().window(os::WindowHandle(admin))->pid, 1);
  fake().asleep = {page, other_page};
  focus(page);
  scan_screen(engine(), false, std::nullopt, false);
  std::lock_guard lock(engine().state_lock);
  const auto& windows = engine().state.info->windows;
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].note, kElevatedNote);
  EXPECT_EQ(windows[1].note, kAsleepNote);
  EXPECT_EQ(windows[2].note, "");  // not read
}

TEST_F(MapEngineTest, AWindowWithoutTreeIsReadFromPixelsAndTheAutoscanLeavesItAlone) {
  WindowHandle game = add_window("Space Game", "game.exe", {0, 0, 1280, 720});
  fake().ocr_engine = true;
  for (int i = 0; i < 3; ++i) {
    PixelElement p;
    p.key = "icon" + std::to_string(i);
    p.role = "icon";
    p.x1 = 100 + 50 * i;
    p.y1 = 100;
    p.x2 = 140 + 50 * i;
    p.y2 = 140;
    fake().pixels.push_back(p);
  }
  focus(game);
  talvoro::testing::TempAppData appdata;
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(fake().pixel_passes, 1);
  EXPECT_EQ(
      render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250),
      "[seq 1 | 1920x1080 | fg w1 \"Space Game\" | 3 el | 0ms | fg window has no UI tree: its elements (v*) "
      "were "
      "found from pixels | no saved controls for game.exe: if it is a game, learn its controls first (see "
      "app_notes)]\n"
      "w1 \"Space Game\" game.exe 0,0 1280x720 FOREGROUND\n"
      " 1.v1 icon @120,120\n"
      " 1.v2 icon @170,120\n"
      " 1.v3 icon @220,120");

  // The autoscan stops before committing while the sparse window stays in front.
  ++fake().change_seq;
  AutoscanState schedule = autoscan_start(engine());
  EXPECT_EQ(autoscan_round(engine(), schedule), AutoscanStep::Scanned);
  EXPECT_EQ(fake().pixel_passes, 1);
  EXPECT_EQ(scans(engine()), 1u);
  EXPECT_EQ(engine().context.auto_scans_count.load(), 1u);

  // Notes saved for the game replace the hint, and five unnamed icons add one.
  talvoro::testing::write_bytes(appdata.data() / "apps" / "game.exe.recipes.json", "[]");
  for (int i = 3; i < 5; ++i) {
    PixelElement p;
    p.key = "icon" + std::to_string(i);
    p.role = "icon";
    p.x1 = 100 + 50 * i;
    p.y1 = 100;
    p.x2 = 140 + 50 * i;
    p.y2 = 140;
    fake().pixels.push_back(p);
  }
  scan_screen(engine(), false, std::nullopt, false);
  std::lock_guard lock(engine().state_lock);
  EXPECT_EQ(
      map_header_line(engine(), ""),
      "[seq 2 | 1920x1080 | fg w1 \"Space Game\" | 5 el | 0ms | fg window has no UI tree: its elements (v*) "
      "were "
      "found from pixels | saved notes for game.exe: read app_notes | 5 icons have no names: name them once "
      "with label_icons]");
}

TEST_F(MapEngineTest, TheFreshMapIsUsedUntilTheScreenOrTheForegroundChanges) {
  WindowHandle a = add_window("A", "a.exe", {0, 0, 300, 300});
  WindowHandle b = add_window("B", "b.exe", {400, 0, 700, 300});
  focus(a);
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(scans(engine()), 1u);
  ++fake().change_seq;
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(scans(engine()), 2u);
  focus(b);
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(scans(engine()), 3u);
  refresh_map_if_stale(engine(), false, true, std::nullopt);
  refresh_map_if_stale(engine(), true, false, std::nullopt);
  EXPECT_EQ(scans(engine()), 5u);
}

TEST_F(MapEngineTest, TheAutoscanRestsWhenTheAgentIsQuietAndWakesOnItsNextCall) {
  add_window("A", "a.exe", {0, 0, 300, 300});
  AutoscanState schedule = autoscan_start(engine());
  EXPECT_EQ(autoscan_round(engine(), schedule), AutoscanStep::Scanned);
  EXPECT_EQ(autoscan_round(engine(), schedule), AutoscanStep::Fresh);
  clock().advance(seconds(31));
  ++fake().change_seq;
  EXPECT_EQ(autoscan_round(engine(), schedule), AutoscanStep::Resting);
  EXPECT_TRUE(fake().dormant);
  note_agent_activity(engine());
  EXPECT_FALSE(fake().dormant);
  EXPECT_EQ(autoscan_round(engine(), schedule), AutoscanStep::Scanned);
  std::lock_guard lock(engine().context.lock);
  EXPECT_EQ(engine().context.agent_calls, 1u);
}

// The part of noting an action that a caller on an I/O thread may run: it counts and wakes the
// capture at once, and leaves the wait for the capture's first pass to the caller.
TEST_F(MapEngineTest, NotingActivityNowLeavesTheWaitForLater) {
  fake().dormant = true;
  os::SteadyTime before = clock().now();
  std::optional<FreshFrameWait> wait = note_agent_activity_now(engine());
  ASSERT_TRUE(wait);
  EXPECT_EQ(clock().now(), before);
  EXPECT_FALSE(fake().dormant);
  wait_for_fresh_frame(engine(), *wait);  // the stand-in's capture never passes: the whole 250 ms
  EXPECT_EQ(clock().now() - before, milliseconds(250));
  EXPECT_FALSE(note_agent_activity_now(engine()));  // awake already: nothing to wait for
  std::lock_guard lock(engine().context.lock);
  EXPECT_EQ(engine().context.agent_calls, 2u);
}

TEST_F(MapEngineTest, UnchangedAutoscansSpaceOut) {
  add_window("A", "a.exe", {0, 0, 300, 300});
  AutoscanState schedule = autoscan_start(engine());
  std::vector<double> gaps;
  os::SteadyTime last{};
  for (int scan = 0; scan < 8;) {
    note_agent_activity(engine());
    ++fake().change_seq;  // the screen changes, the map does not
    if (autoscan_round(engine(), schedule) != AutoscanStep::Scanned) continue;
    if (scan > 0) gaps.push_back(std::chrono::duration<double>(schedule.last_scan - last).count());
    last = schedule.last_scan;
    ++scan;
  }
  // The first scan changed the map; then 0.15 s while fewer than 3 scans left it as it was, then
  // 0.15 s times their number.
  std::vector<double> want{0.15, 0.15, 0.15, 0.45, 0.6, 0.75, 0.9};
  ASSERT_EQ(gaps.size(), want.size());
  for (std::size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], want[i], 1e-6) << i;
}

TEST_F(MapEngineTest, WaitScreenSettledAfterAnAction) {
  add_window("A", "a.exe", {0, 0, 300, 300});
  os::SteadyTime start = clock().now();
  wait_screen_settled(engine());
  EXPECT_EQ(clock().now(), start);

  note_action_result(engine(), true, fake().change_seq);
  ++fake().change_seq;  // the screen reacted at once
  wait_screen_settled(engine());
  EXPECT_EQ(clock().now() - start, milliseconds(400));

  note_action_result(engine(), true, fake().change_seq);
  clock().advance(seconds(4));
  start = clock().now();
  wait_screen_settled(engine());
  EXPECT_EQ(clock().now(), start);
}

TEST_F(MapEngineTest, SettingsSwitchesMakeTheMapStaleOnlyWhenTheyChange) {
  talvoro::testing::TempAppData appdata;
  add_window("A", "a.exe", {0, 0, 300, 300});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rates;
  engine().ports.set_capture_rate = [&](std::uint32_t f, std::uint32_t i) { rates.emplace_back(f, i); };
  talvoro::testing::write_bytes(appdata.data() / "settings.json",
                                R"({"fps": 30, "idle_fps": 90, "hybrid": "false"})");
  apply_capture_settings(engine());
  EXPECT_EQ(rates.back(), (std::pair<std::uint32_t, std::uint32_t>{30, 30}));
  EXPECT_TRUE(hybrid_enabled());

  scan_screen(engine(), false, std::nullopt, false);
  apply_capture_settings(engine());
  EXPECT_TRUE(has_info(engine()));
  set_element_source(engine(), "uia");
  EXPECT_TRUE(has_info(engine()));
  talvoro::testing::write_bytes(appdata.data() / "settings.json", R"({"detector": false})");
  apply_capture_settings(engine());
  EXPECT_FALSE(has_info(engine()));

  scan_screen(engine(), false, std::nullopt, false);
  set_element_source(engine(), "vision");
  EXPECT_FALSE(has_info(engine()));
  EXPECT_EQ(map_seq(engine()), 1u);
  // Screenshots only: no walk at all.
  std::size_t walks = fake().requests.size();
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(fake().requests.size(), walks);
}

TEST_F(MapEngineTest, KeptWindowsJoinTheMapUnlessTheirApplicationIsBlocked) {
  WindowHandle front = add_window("Front", "front.exe", {0, 0, 1920, 1080});
  WindowHandle behind = add_window("Behind", "behind.exe", {0, 0, 800, 600});
  WindowHandle blocked = add_window("Game", "game.exe", {0, 0, 800, 600});
  fake().blocked = {"game.exe"};
  focus(front);
  scan_screen(engine(), false, std::nullopt, false);
  keep_window_in_map(engine(), blocked);
  EXPECT_TRUE(has_info(engine()));
  keep_window_in_map(engine(), behind);
  EXPECT_FALSE(has_info(engine()));
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(fake().requests.back().windows, (std::vector<WindowHandle>{front, behind}));
  EXPECT_TRUE(fake().requests.back().kept.contains(behind));
  clock().advance(seconds(91));
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(fake().requests.back().windows, (std::vector<WindowHandle>{front}));
}

TEST_F(MapEngineTest, StartUpReadsTheBlocklistAndSourceThroughTheSettingsReader) {
  talvoro::testing::TempAppData appdata;
  std::vector<std::string> block;
  engine().ports.rebuild_blocklist = [&](const std::vector<std::string>& names) { block = names; };
  // Saved by an editor that writes a byte-order mark.
  talvoro::testing::write_bytes(appdata.data() / "settings.json",
                                "\xEF\xBB\xBF{\"block\": [\"a.exe\", 3, \"b.exe\"], \"source\": \"\"}");
  {
    os::ScopedEnvVar env("TALVORO_SOURCE", "Vision");
    configure_engine(engine());
  }
  EXPECT_EQ(block, (std::vector<std::string>{"a.exe", "b.exe"}));
  EXPECT_FALSE(vision_only());
  {
    os::ScopedEnvVar env("TALVORO_SOURCE", "vision");
    configure_engine(engine());
  }
  EXPECT_TRUE(vision_only());
}

TEST_F(MapEngineTest, StatusKeysInTheirOrder) {
  add_window("A", "a.exe", {0, 0, 300, 300});
  auto status = engine_status_json(engine());
  EXPECT_EQ(status.dump(),
            "{\"capture\":{\"size\":[0,0],\"frames\":0,\"new_frames\":0,\"loop_ms\":0.0,\"fps_now\":0,"
            "\"dormant\":false,"
            "\"change_seq\":0,\"paused_blocked_app\":false,\"animated_tiles\":0,\"periodic_tiles\":0,\"own_"
            "overlays\":[],"
            "\"changing_now\":[],\"error\":null},\"scans\":0,\"auto_scans\":0,\"map_seq\":0,\"elements\":0,"
            "\"last_scan_ms\":null,\"ocr\":\"unavailable\",\"source\":\"uia\",\"vision_ms\":null,"
            "\"detector\":\"not "
            "loaded\",\"impl\":\"talvoro.exe\"}");
}

// A scan holds the engine-state lock across its OCR; the status answers from the figures the last
// commit published, and a change of the map's freshness shows at once.
TEST_F(MapEngineTest, StatusNeverWaitsForTheEngineStateLock) {
  WindowHandle mail = add_window("Inbox - Mail", "mail.exe", {0, 0, 1200, 800});
  fake().trees[mail] = {el("button", "New mail", {10, 10, 90, 40}, 1, true),
                        el("edit", "Search", {100, 10, 300, 40}, 1, true)};
  focus(mail);
  scan_screen(engine(), false, std::nullopt, false);
  auto figures = [](const nlohmann::ordered_json& s) {
    return std::vector<nlohmann::ordered_json>{s["scans"], s["map_seq"], s["elements"],
                                               s["last_scan_ms"].is_null()};
  };
  {
    std::unique_lock scan_in_progress(engine().state_lock);
    auto status = std::async(std::launch::async, [&] { return engine_status_json(engine()); });
    // Only a status that waits for the lock fails here; the lock is let go after the look.
    ASSERT_EQ(status.wait_for(seconds(30)), std::future_status::ready);
    EXPECT_EQ(figures(status.get()), (std::vector<nlohmann::ordered_json>{1, 1, 2, false}));
  }
  keep_window_in_map(engine(), mail);
  EXPECT_EQ(figures(engine_status_json(engine())), (std::vector<nlohmann::ordered_json>{1, 1, 0, true}));
}

TEST(ChangingRegions, GroupsOfTheLastSecondLargestFirst) {
  os::ManualClock clock;
  CaptureFigures f;
  f.rows = 17;  // 1080 pixels
  f.cols = 30;
  f.last_change.assign(f.rows * f.cols, std::nullopt);
  os::SteadyTime now = clock.now() + seconds(5);
  auto mark = [&](std::size_t r, std::size_t c, os::SteadyTime at) { f.last_change[r * f.cols + c] = at; };
  mark(0, 0, now);                       // one tile
  mark(16, 5, now - milliseconds(500));  // the bottom row: bottom 1088
  mark(16, 6, now - milliseconds(900));
  mark(5, 5, now - milliseconds(1500));  // too old
  for (std::size_t c = 10; c < 13; ++c) mark(3, c, now);
  mark(4, 13, now);  // diagonal neighbour
  EXPECT_EQ(changing_regions(f, now).dump(), "[[640,192,896,320],[320,1024,448,1088],[0,0,64,64]]");
}

}  // namespace
}  // namespace talvoro::map::testing
