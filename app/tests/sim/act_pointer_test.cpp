#include "act/drag_scroll.h"

#include <filesystem>
#include <fstream>

#include "../../../engine/tests/temp_folder.h"
#include "act/actions.h"
#include "map/freshness.h"

#include "../../../engine/tests/sim/input_fixture.h"
#include "act_fixture.h"
#include "blocklist/blocklist.h"
#include "config/presence_switch.h"
#include "os/sim/input_journal.h"
#include "steps/executor.h"

namespace talvoro::act::testing {
namespace {

using os::sim::CursorMove;
using os::sim::SentInput;

// The mouse records in order: "move x,y", "down 2", "up 4", "wheel 120", each with its time.
std::vector<std::string> mouse_log(os::SteadyTime start) {
  std::vector<std::string> out;
  for (const os::sim::JournalEntry& e : os::sim::input_journal()) {
    auto ms = std::chrono::duration_cast<std::chrono::microseconds>(e.at - start).count() / 1000.0;
    std::string at = fmt::format("{:.1f} ", ms);
    if (const auto* m = std::get_if<CursorMove>(&e.event)) {
      out.push_back(at + fmt::format("cursor {},{}", m->to.x, m->to.y));
    } else if (const auto* s = std::get_if<SentInput>(&e.event)) {
      const auto* mouse = std::get_if<os::MouseInput>(&s->input);
      if (!mouse) continue;
      out.push_back(
          at + fmt::format("mouse {:#x} {}", mouse->flags, static_cast<std::int32_t>(mouse->mouse_data)));
    }
  }
  return out;
}

class PointerTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    app = add_app("Canvas", "canvas.exe", {0, 0, 1200, 900});
    focus(app);
    set_emergency_stop(false);
    blocklist::rebuild_blocklist({});
    os::sim::desktop().set_cursor({600, 600});
    os::sim::clear_input_journal();
  }
  void TearDown() override {
    set_emergency_stop(false);
    blocklist::rebuild_blocklist({});
    ActTest::TearDown();
  }
  WindowHandle app = 0;
};

TEST_F(PointerTest, ADragMovesIn36StepsAndLetsGoAfterAStop) {
  os::SteadyTime start = os::clock().now();
  ASSERT_EQ(drag_real_input("left", {100, 100}, {460, 100}), std::nullopt);
  std::vector<std::string> log = mouse_log(start);
  ASSERT_EQ(log.size(), 1u + 1 + 36 * 2 + 1);
  EXPECT_EQ(log[0], "0.0 cursor 100,100");
  EXPECT_EQ(log[1], "30.0 mouse 0x2 0");
  EXPECT_EQ(log[2], "30.0 cursor 110,100");
  EXPECT_EQ(log[3], "30.0 mouse 0x1 0");
  EXPECT_EQ(log[4], "38.3 cursor 120,100");
  EXPECT_EQ(log[72], "321.7 cursor 460,100");
  EXPECT_EQ(log[74], "360.0 mouse 0x4 0");

  // Less than a pixel per step repeats points and still lands on the end.
  os::sim::clear_input_journal();
  ASSERT_EQ(drag_real_input("right", {0, 0}, {10, 0}), std::nullopt);
  std::vector<std::int32_t> xs;
  for (const CursorMove& m : os::sim::journal_of<CursorMove>()) xs.push_back(m.to.x);
  EXPECT_EQ(std::vector<std::int32_t>(xs.begin(), xs.begin() + 9),
            (std::vector<std::int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
  EXPECT_EQ(xs.back(), 10);

  // Ctrl+Esc in the middle: no further step, and the button goes up.
  os::sim::clear_input_journal();
  talvoro::testing::SteppedClock stepped;
  std::optional<StepOutcome> result;
  {
    os::ScopedClock scoped(stepped);
    // The pause before the press, then ten steps.
    stepped.on_sleep([](int n) {
      if (n == 11) set_emergency_stop(true);
    });
    result = drag_real_input("left", {100, 100}, {460, 100});
  }
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Aborted: stopped by the user (Ctrl+Esc)");
  auto inputs = os::sim::journal_of<SentInput>();
  EXPECT_EQ(std::get<os::MouseInput>(inputs.back().input).flags, os::mouse_flag::kLeftUp);
  EXPECT_EQ(os::sim::journal_of<CursorMove>().size(), 11u);  // the start and ten steps
}

TEST_F(PointerTest, ADragRefusesABadButtonAndABlockedDropBeforeThePress) {
  EXPECT_EQ(drag_real_input("Left", {100, 100}, {200, 100}).value_or(StepOutcome::done("")).text,
            "KeyError: 'Left'");
  EXPECT_EQ(os::sim::journal_of<SentInput>().size(), 0u);
  WindowHandle game = add_app("Game", "game.exe", {700, 0, 1200, 500});
  os::sim::desktop().set_window_pos(os::WindowHandle(game), os::kHwndTop, 0, 0, 0, 0,
                                    os::swp::kNoMove | os::swp::kNoSize);
  blocklist::rebuild_blocklist({"game.exe"});
  os::sim::clear_input_journal();
  EXPECT_EQ(drag_real_input("left", {100, 100}, {900, 100}).value_or(StepOutcome::done("")).text,
            "Aborted: input refused: target point belongs to a blocked application");
  EXPECT_EQ(os::sim::journal_of<SentInput>().size(), 0u);
  (void)game;
}

TEST_F(PointerTest, WheelNotches) {
  struct Case {
    std::int32_t amount;
    std::optional<os::Point> point;
    bool horizontal;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {0, os::Point{300, 200}, false, {"0.0 cursor 300,200"}},
      {3, std::nullopt, true, {"0.0 mouse 0x1000 120", "8.0 mouse 0x1000 120", "16.0 mouse 0x1000 120"}},
      {-2, os::Point{50, 60}, false, {"0.0 cursor 50,60", "10.0 mouse 0x800 -120", "18.0 mouse 0x800 -120"}},
  };
  for (const Case& c : cases) {
    os::sim::clear_input_journal();
    os::SteadyTime start = os::clock().now();
    EXPECT_EQ(scroll_real_input(c.amount, c.point, c.horizontal), std::nullopt);
    EXPECT_EQ(mouse_log(start), c.log) << c.amount;
  }
  // The failsafe corner stops a long scroll at the next notch.
  os::sim::clear_input_journal();
  talvoro::testing::SteppedClock stepped;
  std::optional<StepOutcome> stopped;
  {
    os::ScopedClock scoped(stepped);
    stepped.on_sleep([](int n) {
      if (n == 2) os::sim::desktop().set_cursor({0, 0});
    });
    stopped = scroll_real_input(-10, std::nullopt, false);
  }
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->text.starts_with("Aborted: failsafe")) << stopped->text;
  EXPECT_EQ(os::sim::journal_of<SentInput>().size(), 2u);
}

}  // namespace
}  // namespace talvoro::act::testing

namespace talvoro::act::testing {
namespace {

TEST_F(PointerTest, HoverMovesTheCursorAndBringsNothingForward) {
  add(root(app), kButton, "Help", {100, 100, 160, 130});
  WindowHandle other = add_app("Other", "other.exe", {1300, 0, 1900, 500});
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  auto hover = [&](const char* json) {
    auto args = tools::read_args<tools::MoveMouseArgs>(nlohmann::ordered_json::parse(json));
    return text_of(hover_action(engine(), *args));
  };
  EXPECT_EQ(hover(R"({"x": 1500, "y": 200, "observe": false})"), "mouse @1500,200");
  EXPECT_EQ(os::cursor_pos(), (os::Point{1500, 200}));
  EXPECT_EQ(engine().ports.foreground_top_window(), app);
  std::string by_query = hover(R"({"query": "help", "observe": false})");
  EXPECT_EQ(by_query, "found " + id_of("Help") + " button \"Help\" @130,115 in w1\nmouse @130,115");
  EXPECT_EQ(hover(R"({"target": "1.99"})"), "Failed(LookupError: unknown element 1.99)");
  // Hovering cannot be done in the background, so with takeover off it is refused.
  talvoro::testing::TempAppData appdata;
  std::filesystem::create_directories(appdata.data());
  std::ofstream(appdata.data() / "settings.json") << R"({"allow_takeover": false})";
  EXPECT_EQ(
      hover(R"({"x": 5, "y": 5})"),
      "Failed(ToolError: cannot do this in the background (hovering needs the real mouse); taking over the "
      "user's mouse and focus is switched off in talvoro settings. Ask the user to allow it or to do this "
      "step.)");
  (void)other;
}

}  // namespace
}  // namespace talvoro::act::testing
