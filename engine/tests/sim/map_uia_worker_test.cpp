/*
 * Runs the map engine against a real worker thread that walks simulated element trees, from the
 * scan through the walker's request to the rendered map and report. The tests cover a covered page
 * that has to be woken, a worker too busy to answer, and an action invoked on the worker that
 * opens a dialog. Engine timeouts run on the manual clock while the worker needs real time, so the
 * waiting between the two threads decides what the scan times show. Later changes to the simulated
 * elements are picked up by the next walk.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "map/change_report.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "map/uia_walk.h"
#include "map_uia_fixture.h"
#include "os/sim/uia_tree.h"
#include "uia/pattern_actions.h"
#include "uia/scan.h"
#include "uia/worker.h"

namespace talvoro::map::testing {
namespace {

TEST_F(MapOverUiaWorker, ACoveredPageIsWokenOnceAndNotedAsleep) {
  WindowHandle page = add_window("News - Browser", "browser.exe", {0, 0, 1000, 700}, "Chrome_WidgetWin_1");
  auto root = make_element(kWindow, "News - Browser", {0, 0, 1000, 700});
  os::sim::set_element_tree(os::WindowHandle(page), root);
  auto pane = add_child(root, make_element(kPane, "Browser", {0, 0, 1000, 700}));
  add_child(pane, make_element(kButton, "Back", {0, 0, 30, 30}));
  auto doc = add_child(pane, make_element(kDoc, "News", {0, 40, 1000, 700}));
  doc->only_uncovered = true;
  add_child(doc, make_element(kButton, "Read more", {10, 50, 100, 70}));

  // The editor is larger than the page and is raised to the top, so it covers the page completely
  // and the document's content stays out of reach.
  WindowHandle editor = add_window("Editor", "editor.exe", {0, 0, 1200, 800});
  auto editor_root = make_element(kWindow, "Editor", {0, 0, 1200, 800});
  os::sim::set_element_tree(os::WindowHandle(editor), editor_root);
  add_child(editor_root, make_element(kEdit, "Text", {0, 40, 1200, 800}));
  os::sim::desktop().set_window_pos(os::WindowHandle(editor), os::kHwndTop, 0, 0, 0, 0,
                                    os::swp::kNoMove | os::swp::kNoSize);
  focus(editor);
  // Forgets the call that raised the editor during setup, so that the count below holds just what
  // the scan does.
  os::sim::desktop().clear_records();
  auto z_before = os::sim::desktop().z_order();

  scan_screen(engine(), true, std::nullopt, false);
  // Waking must leave no trace: the same stacking order as before and no extended window style,
  // such as topmost, left on the page.
  EXPECT_EQ(os::sim::desktop().z_order(), z_before);
  EXPECT_EQ(os::sim::desktop().window(os::WindowHandle(page))->ex_style, 0);
  EXPECT_EQ(os::sim::desktop().set_window_pos_calls().size(), 2u);  // raised and put back
  std::string map = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  EXPECT_EQ(map,
            // Raised twice for 350 ms, then 150 ms after putting it back.
            "[seq 1 | 1920x1080 | fg w1 \"Editor\" | 1 el | 850ms]\n"
            "w1 \"Editor\" editor.exe 0,0 1200x800 FOREGROUND\n"
            " 1.1 edit \"Text\" @600,420 1200x760\n"
            "w2 \"News - Browser\" browser.exe 0,0 1000x700 " +
                std::string(kAsleepNote));

  // Woken once: the next scan raises nothing and keeps the note.
  os::sim::desktop().clear_records();
  scan_screen(engine(), true, std::nullopt, false);
  EXPECT_TRUE(os::sim::desktop().set_window_pos_calls().empty());
  std::string again = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  // The second map equals the first except for the time, since no raising means no waiting. The
  // map number stays 1 because nothing changed.
  EXPECT_EQ(again, std::string(map).replace(map.find("850ms"), 5, "0ms"));
}

// Registers the root before it has children; the caller adds them through the returned pointer.
// The root does not become a map element itself, so a tree with two children is counted as 2 el.
os::sim::SimElementPtr tree_of(WindowHandle w, const std::string& name, os::Rect rect) {
  auto root = make_element(kWindow, name, rect);
  os::sim::set_element_tree(os::WindowHandle(w), root);
  return root;
}

os::sim::SimElementPtr child(const os::sim::SimElementPtr& parent, std::int32_t type, std::string name,
                             os::Rect rect) {
  return add_child(parent, make_element(type, std::move(name), rect));
}

TEST_F(MapOverUiaWorker, AtMostOneScanRequestIsOutstandingAndNoneIsWalkedForNobody) {
  WindowHandle editor = add_window("Editor", "editor.exe", {0, 0, 800, 600});
  auto root = tree_of(editor, "Editor", {0, 0, 800, 600});
  child(root, kButton, "Save", {10, 10, 60, 40});
  child(root, kEdit, "Text", {0, 50, 800, 600});
  focus(editor);
  // While the worker is held the walker waits the whole time on the manual clock, as a real scan
  // waits its 30 s; otherwise it waits in real time for the worker's answer.
  std::atomic<bool> held{false};
  // Replacing the walker is enough, because the fixture's port looks it up through the member on
  // each walk. The wait function refers to the local flag, so walks may run just while this test
  // body does.
  walker = std::make_unique<UiaWalker>(
      [this]() -> Result<uia::RequestSender> { return worker->sender(); },
      [&held](uia::ReplyReceiver<WalkReply>& answer, std::chrono::nanoseconds timeout) {
        // Waiting out the timeout moves the manual clock, which is where the 30000ms in the header
        // comes from. The other branch spins in real time and then collects the answer with a zero
        // wait, so a normal scan shows 0ms.
        if (held) return answer.wait_for(timeout);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answer.answered() && answer.pending() && std::chrono::steady_clock::now() < give_up)
          std::this_thread::yield();
        return answer.wait_for(std::chrono::nanoseconds(0));
      });
  auto map = [&] {
    return render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  };
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  const std::string read = map();
  EXPECT_EQ(read,
            "[seq 1 | 1920x1080 | fg w1 \"Editor\" | 2 el | 0ms]\n"
            "w1 \"Editor\" editor.exe 0,0 800x600 FOREGROUND\n"
            " 1.1 button \"Save\" @35,25\n"
            " 1.2 edit \"Text\" @400,325 800x550");

  // A long job holds the worker.
  std::promise<void> release;
  // Signals that the worker is inside the blocking job. Without waiting for it, the scan request
  // could reach the worker while it is still free and be answered.
  std::promise<void> entered;
  worker->sender().send(
      uia::UiaRequest(uia::UiaJob([gate = release.get_future().share(), &entered](uia::UiaContext&) {
        entered.set_value();
        gate.wait();
      })));
  entered.get_future().wait();
  held = true;
  // Read while the worker is blocked, so no walk can change the number before it is compared
  // below.
  const int walks = os::sim::automation_record().walks;

  // Marks the map as out of date, so the refresh sends a request that the blocked worker cannot
  // answer.
  ++fake().change_seq;
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(map(),
            "[seq 2 | 1920x1080 | fg w1 \"Editor\" | 0 el | 30000ms | UI Automation did not answer: elements "
            "not read]\n"
            "w1 \"Editor\" editor.exe 0,0 800x600 FOREGROUND");

  // The next read asks again, but the first request is still with the worker: no second one joins
  // it and nothing waits.
  os::SteadyTime before = clock().now();
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(clock().now(), before);
  // Elements that could not be read must not be reported as removed. The two of the first map are
  // summed up in one line, and the map number stays 2.
  EXPECT_EQ(diff_since_seq(engine(), 1, false, std::nullopt),
            "[seq 2 | 1920x1080 | fg w1 \"Editor\" | 0 el | 0ms | UI Automation busy with an earlier scan: "
            "elements not read | changes since seq 1]\n"
            "- window w1 \"Editor\": 2 elements not read this time; their ids stay");

  // Freed, the worker drops the request nobody waits for: the job behind it sees no walk done.
  held = false;
  release.set_value();
  // The job was queued behind the abandoned request, so by the time it reads the counter that
  // request has been dealt with. An equal count proves that it was dropped without a walk.
  EXPECT_EQ(on_worker<int>([](uia::UiaContext&) { return os::sim::automation_record().walks.load(); }), walks);
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  // Apart from the map number the text equals the first read, so Save and Text came back under
  // their old ids 1.1 and 1.2.
  EXPECT_EQ(map(), std::string(read).replace(0, 6, "[seq 3"));
}

TEST_F(MapOverUiaWorker, ADialogOpenedByAButtonIsTheReportOfTheAction) {
  WindowHandle clock_window = add_window("Clock", "clock.exe", {1700, 0, 1900, 60});
  auto clock_root = tree_of(clock_window, "Clock", {1700, 0, 1900, 60});
  auto time = child(clock_root, kText, "12:00", {1710, 10, 1890, 50});
  // A fixed runtime id lets the element be recognised after its name changes. The report therefore
  // counts one change for the clock, not a removal and an addition.
  time->runtime_id = {42, 1};

  WindowHandle editor = add_window("notes.txt - Editor", "editor.exe", {100, 100, 1100, 800});
  auto root = tree_of(editor, "notes.txt - Editor", {100, 100, 1100, 800});
  auto bar = child(root, kToolBar, "Main", {100, 130, 1100, 170});
  auto open = child(bar, kButton, "Open", {110, 135, 170, 165});
  open->enabled = false;
  auto settings = child(bar, kButton, "Settings…", {180, 135, 260, 165});
  settings->invoke_pattern = true;
  child(root, kText, "The meeting moved to Friday.", {120, 200, 500, 220});
  child(root, kHyperlink, "agenda", {505, 200, 560, 220});
  child(root, kText, "Bring the slides.", {120, 222, 300, 242});
  auto body = child(root, kEdit, "Body", {100, 260, 1100, 780});
  body->value_pattern = true;
  body->value = "Dear team,";
  focus(editor);

  WindowHandle dialog = 0;
  // Runs when the button is invoked from the worker job, while the test thread waits in on_worker.
  // It stores the new handle in the test's local and changes the clock's text, so one invocation
  // causes both a wanted and an unrelated change.
  settings->on_invoke = [&] {
    dialog = add_window("Settings", "editor.exe", {400, 300, 800, 600}, "#32770");
    os::sim::desktop().set_window_pos(os::WindowHandle(dialog), os::WindowHandle(clock_window), 0, 0, 0, 0,
                                      os::swp::kNoMove | os::swp::kNoSize);
    auto d = tree_of(dialog, "Settings", {400, 300, 800, 600});
    auto wrap = child(d, kCheckBox, "Word wrap", {420, 340, 560, 360});
    wrap->toggle_state = 1;
    // The walker turns this control type into the role combo, which is what the report below
    // shows.
    auto size = child(d, kComboBox, "Font size", {420, 380, 560, 400});
    size->value_pattern = true;
    size->value = "12";
    child(d, kButton, "OK", {600, 550, 680, 580})->invoke_pattern = true;
    child(d, kButton, "Cancel", {700, 550, 780, 580})->invoke_pattern = true;
    focus(dialog);
    time->name = "12:01";
  };

  scan_screen(engine(), false, std::nullopt, false);
  // Prose runs, a row of controls, states and sizes.
  EXPECT_EQ(render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250),
            "[seq 1 | 1920x1080 | fg w2 \"notes.txt - Editor\" | 8 el | 0ms]\n"
            "w1 \"Clock\" clock.exe 1700,0 200x60\n"
            " 1.1 text \"12:00\" @1800,30\n"
            "w2 \"notes.txt - Editor\" editor.exe 100,100 1000x700 FOREGROUND\n"
            " 2.1 toolbar \"Main\" @600,150 1000x40\n"
            "  2.2 button \"Open\" @140,150 disabled\n"
            "  2.3 button \"Settings…\" @220,150\n"
            " 2.4 text \"The meeting moved to Friday. [agenda](2.5) Bring the slides.\" @310,210\n"
            " 2.7 edit \"Body\" =\"Dear team,\" @600,520 1000x520");

  // The agent invokes "Settings…" in the background.
  std::optional<LiveElement> target;
  // The map number is the baseline for the report. It is taken under the same lock as the target,
  // so both belong to the same map.
  std::uint64_t since = 0;
  {
    std::lock_guard lock(engine().state_lock);
    for (const LiveElement& e : engine().state.info->elements) {
      // Copies the element, so it can still be used after the lock is released and a later scan
      // has replaced the map.
      if (e.name == "Settings…") target = e;
    }
    since = engine().state.map.seq;
  }
  ASSERT_TRUE(target);
  // This is the counter of screen changes, not the map number in since; note_action_result needs
  // its value from before the invocation.
  std::uint64_t seq_before = fake().change_seq;
  // The live element is used in a worker job, on the same thread that walked it.
  auto invoked = on_worker<std::string>(
      [&](uia::UiaContext&) { return uia::invoke_element(*target->live, target->live_index); });
  EXPECT_EQ(invoked, "ok");
  set_acted_window(engine(), target->window);
  note_action_result(engine(), true, seq_before);
  // Stands for the change event that follows the action. It comes before the wait and the refresh,
  // so that the refresh finds the map out of date and scans.
  ++fake().change_seq;
  wait_screen_settled(engine());
  refresh_map_if_stale(engine(), false, false, std::nullopt);

  auto report = diff_since_seq(engine(), since, true, std::nullopt);
  ASSERT_TRUE(report);
  // The dialog is new since the action, so it is in focus though neither acted in nor listed
  // before; the clock is summarised.
  EXPECT_EQ(*report,
            "[seq 2 | 1920x1080 | fg w3 \"Settings\" | 12 el | 0ms | changes since seq 1]\n"
            "+ 3.1 checkbox \"Word wrap\" @490,350 checked\n"
            "+ 3.2 combo \"Font size\" =\"12\" @490,390\n"
            "+ 3.3 button \"OK\" @640,565\n"
            "+ 3.4 button \"Cancel\" @740,565\n"
            "(also changed in other windows: Clock (1); screen(since=1) shows them)");
  EXPECT_EQ(window_id_locked(engine(), dialog), "w3");
}

}  // namespace
}  // namespace talvoro::map::testing
