// The UI loop as run_ui builds it on the recording backend: events from several threads in the
// order each sent them, nothing delivered before the loop exists or after it ended, and the start
// visibility with the panel 300 ms after start.

#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/ui.h"
#include "ui/loop/ui_app.h"
#include "ui/window/run_ui.h"

namespace talvoro::ui {
namespace {

class UiLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wait_for_short_threads();
    os::sim::reset_ui();
  }
  void TearDown() override {
    wait_for_short_threads();
    os::sim::reset_ui();
  }
  talvoro::testing::TempAppData app_data;
  os::ManualClock clock;
  os::ScopedClock scoped{clock};
};

void run_until_quit(bool hidden, bool panel) {
  os::sim::script_ui_step([] { send_ui_event(UiEvent::of(UiEventTag::Quit)); });
  run_ui(UiRunOptions{hidden, panel, false});
}

TEST_F(UiLoopTest, EventsBeforeTheLoopAndAfterItAreDropped) {
  bool ran = false;
  send_ui_event(UiEvent::run([&](UiApp&) { ran = true; }));
  run_until_quit(true, false);
  EXPECT_FALSE(ran);
  // After Exit: ticks, redraws and closures go nowhere.
  send_ui_event(UiEvent::of(UiEventTag::Tick));
  send_ui_event(UiEvent::run([&](UiApp&) { ran = true; }));
  EXPECT_FALSE(ran);
  // A closure still queued when the loop ends is dropped with it, unrun.
  os::sim::script_ui_step([&] {
    send_ui_event(UiEvent::of(UiEventTag::Quit));
    send_ui_event(UiEvent::run([&](UiApp&) { ran = true; }));
  });
  run_ui(UiRunOptions{true, false, false});
  EXPECT_FALSE(ran);
}

TEST_F(UiLoopTest, EachSendersEventsArriveInTheOrderSent) {
  constexpr int kEach = 200;
  std::vector<std::pair<int, int>> seen;  // (sender, number), touched on the UI thread only
  auto sends = [&](int sender) {
    for (int i = 0; i < kEach; ++i)
      send_ui_event(UiEvent::run([&seen, sender, i](UiApp&) { seen.emplace_back(sender, i); }));
  };
  os::sim::script_ui_step([&] {
    send_ui_event(UiEvent::run([&](UiApp&) { seen.emplace_back(0, 0); }));
    std::thread a(sends, 1), b(sends, 2);
    send_ui_event(UiEvent::run([&](UiApp&) { seen.emplace_back(0, 1); }));
    a.join();
    b.join();
  });
  run_until_quit(true, false);
  ASSERT_EQ(seen.size(), 2u + 2 * kEach);
  std::map<int, int> next;
  for (const auto& [sender, number] : seen) {
    EXPECT_EQ(number, next[sender]) << "sender " << sender;
    next[sender] = number + 1;
  }
}

TEST_F(UiLoopTest, StartVisibility) {
  struct Case {
    bool hidden;
    bool panel;
    std::optional<std::string> start_hidden;  // the stored JSON value
    bool main_shown;
    bool panel_shown;
  };
  const std::vector<Case> cases = {
      {true, false, std::nullopt, false, false}, {true, true, std::nullopt, false, true},
      {false, true, std::nullopt, false, true},  {false, false, std::nullopt, true, false},
      {false, false, "true", false, false},      {false, false, "\"true\"", true, false},
      {false, false, "1", true, false},          {true, false, "false", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hidden << c.panel << c.start_hidden.value_or("-"));
    std::filesystem::remove(app_data.data() / "settings.json");
    if (c.start_hidden)
      talvoro::testing::write_bytes(app_data.data() / "settings.json",
                                    "{\"start_hidden\": " + *c.start_hidden + "}");
    const os::SteadyTime start = clock.now();
    std::optional<os::SteadyTime> panel_at;
    bool main_visible = false, panel_visible = false;
    // The panel's delayed post is waited for, then what shows is read on the UI thread.
    os::sim::script_ui_step([] { wait_for_short_threads(); });
    os::sim::script_ui_step([&] {
      send_ui_event(UiEvent::run([&](UiApp& app) {
        panel_at = app.panel_shown_at;
        main_visible = os::sim::desktop().window(app.main_window->window)->visible;
        panel_visible = os::sim::desktop().window(app.panel_window->window)->visible;
      }));
    });
    run_until_quit(c.hidden, c.panel);
    EXPECT_EQ(main_visible, c.main_shown);
    EXPECT_EQ(panel_visible, c.panel_shown);
    if (c.panel_shown) {
      ASSERT_TRUE(panel_at);
      EXPECT_EQ(*panel_at - start, std::chrono::milliseconds(300));
    }
    wait_for_short_threads();
    os::sim::reset_ui();
  }
}

}  // namespace
}  // namespace talvoro::ui
