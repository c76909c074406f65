/*
 * Follows one action through the map: scan and render, open a dialog over the editor, scan and
 * render again, then compare the change reports between the two with exact text. The map number
 * read between the scans is the baseline for both reports. The clock's text changes together with
 * the dialog, so that there is an unrelated change for the report to keep apart.
 */
#include <gtest/gtest.h>

#include "map/change_report.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "map/window_list.h"
#include "map_engine_fixture.h"

namespace talvoro::map::testing {
namespace {

// Keeps the window handles for the test and the dialog step. The editor must exist before the
// dialog opens, because the dialog names it as its owner.
class DialogOverEditor : public MapEngineTest {
 protected:
  void SetUp() override {
    clock_window = add_window("Clock", "clock.exe", {1700, 0, 1900, 60});
    editor = add_window("notes.txt - Editor", "editor.exe", {100, 100, 1100, 800});
    fake().trees[clock_window] = {el("text", "12:00", {1710, 10, 1890, 50})};
    fake().trees[editor] = {
        el("toolbar", "Main", {100, 130, 1100, 170}, 1, false, true),
        el("button", "Open", {110, 135, 170, 165}, 2, true),
        el("button", "Settings…", {180, 135, 260, 165}, 2, true),
        el("text", "The meeting moved to Friday.", {120, 200, 500, 220}, 1),
        el("link", "agenda", {505, 200, 560, 220}, 1, true),
        el("text", "Bring the slides.", {120, 222, 300, 242}, 1),
        el("edit", "Body", {100, 260, 1100, 780}, 1, true),
    };
    // The indexes follow the list above: 6 is the Body edit and 1 the Open button. An element
    // inserted before them would shift both settings and the ids 2.1 to 2.7 in the expected text.
    fake().trees[editor][6].value = "Dear team,";
    fake().trees[editor][1].states = {"disabled"};
    focus(editor);
  }

  // Places the dialog directly behind the clock; kNoMove and kNoSize make the four zeros of that
  // call count for nothing. The clock's text changes in the same step, and the raised change_seq
  // marks the screen as changed.
  void open_settings_dialog() {
    dialog = add_window("Settings", "editor.exe", {400, 300, 800, 600}, "#32770");
    os::sim::desktop().with_window(os::WindowHandle(dialog),
                                   [&](os::sim::SimWindow& w) { w.owner = os::WindowHandle(editor); });
    // The dialog stands above the editor, below the clock.
    os::sim::desktop().set_window_pos(os::WindowHandle(dialog), os::WindowHandle(clock_window), 0, 0, 0, 0,
                                      os::swp::kNoMove | os::swp::kNoSize);
    fake().trees[dialog] = {
        el("checkbox", "Word wrap", {420, 340, 560, 360}, 1, true),
        el("combobox", "Font size", {420, 380, 560, 400}, 1, true),
        el("button", "OK", {600, 550, 680, 580}, 1, true),
        el("button", "Cancel", {700, 550, 780, 580}, 1, true),
    };
    fake().trees[dialog][0].states = {"checked"};
    fake().trees[dialog][1].value = "12";
    fake().trees[clock_window] = {el("text", "12:01", {1710, 10, 1890, 50})};
    focus(dialog);
    ++fake().change_seq;
  }

  WindowHandle clock_window = 0, editor = 0, dialog = 0;
};

TEST_F(DialogOverEditor, MapTextAndTheReportOfTheActionThatOpenedTheDialog) {
  scan_screen(engine(), false, std::nullopt, false);
  // The two texts and the link between them are rendered as one line of prose. It has the id and
  // centre of the first part, (120 + 500) / 2 = 310 and (200 + 220) / 2 = 210, the link keeps its
  // own id 2.5 in brackets, and the next line is therefore 2.7.
  std::string before = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  EXPECT_EQ(before,
            "[seq 1 | 1920x1080 | fg w2 \"notes.txt - Editor\" | 8 el | 0ms]\n"
            "w1 \"Clock\" clock.exe 1700,0 200x60\n"
            " 1.1 text \"12:00\" @1800,30\n"
            "w2 \"notes.txt - Editor\" editor.exe 100,100 1000x700 FOREGROUND\n"
            " 2.1 toolbar \"Main\" @600,150 1000x40\n"
            "  2.2 button \"Open\" @140,150 disabled\n"
            "  2.3 button \"Settings…\" @220,150\n"
            " 2.4 text \"The meeting moved to Friday. [agenda](2.5) Bring the slides.\" @310,210\n"
            " 2.7 edit \"Body\" =\"Dear team,\" @600,520 1000x520");

  std::uint64_t seq_before;
  {
    std::lock_guard lock(engine().state_lock);
    seq_before = engine().state.map.seq;
  }
  // Has to come before the second scan, which decides from it that the editor is still worth
  // reading behind the dialog.
  set_acted_window(engine(), editor);
  open_settings_dialog();
  scan_screen(engine(), false, std::nullopt, false);
  // The 12 elements are 1 of the clock, 4 of the dialog and 7 of the editor. The clock's new text
  // gets the fresh id 1.2 and does not take over 1.1, while the unchanged editor elements keep
  // their ids.
  std::string after = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  // The editor stays in the map for a while after the agent acted in it, though the dialog is in
  // front.
  EXPECT_EQ(after,
            "[seq 2 | 1920x1080 | fg w3 \"Settings\" | 12 el | 0ms]\n"
            "w1 \"Clock\" clock.exe 1700,0 200x60\n"
            " 1.2 text \"12:01\" @1800,30\n"
            "w3 \"Settings\" editor.exe 400,300 400x300 FOREGROUND\n"
            " 3.1 checkbox \"Word wrap\" @490,350 checked\n"
            " 3.2 combobox \"Font size\" =\"12\" @490,390\n"
            " 3.3 button \"OK\" @640,565\n"
            " 3.4 button \"Cancel\" @740,565\n"
            "w2 \"notes.txt - Editor\" editor.exe 100,100 1000x700\n"
            " 2.1 toolbar \"Main\" @600,150 1000x40\n"
            "  2.2 button \"Open\" @140,150 disabled\n"
            "  2.3 button \"Settings…\" @220,150\n"
            " 2.4 text \"The meeting moved to Friday. [agenda](2.5) Bring the slides.\" @310,210\n"
            " 2.7 edit \"Body\" =\"Dear team,\" @600,520 1000x520");
  // The clock counts 2 changes, because its new text is one element added and the old one removed.
  // With acted_only set it shrinks to a summary.
  auto report = diff_since_seq(engine(), seq_before, true, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report,
            "[seq 2 | 1920x1080 | fg w3 \"Settings\" | 12 el | 0ms | changes since seq 1]\n"
            "+ 3.1 checkbox \"Word wrap\" @490,350 checked\n"
            "+ 3.2 combobox \"Font size\" =\"12\" @490,390\n"
            "+ 3.3 button \"OK\" @640,565\n"
            "+ 3.4 button \"Cancel\" @740,565\n"
            "(also changed in other windows: Clock (2); screen(since=1) shows them)");
  // Without acted_only the clock's change is reported in a section of its own.
  auto all = diff_since_seq(engine(), seq_before, false, std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_NE(all->find("\nin w1 \"Clock\":\n+ 1.2 text \"12:01\" @1800,30\n- 1.1 text \"12:00\""),
            std::string::npos)
      << *all;
}

}  // namespace
}  // namespace talvoro::map::testing
