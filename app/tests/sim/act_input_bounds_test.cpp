// The acting tools where the user's control over the input is at stake: a blocked game in front,
// input the system refuses, points off the screen, runs of input that must stay short and stop when
// the user or the client says so. Each action goes through the step executor, as a tool call does.

#include <set>

#include "../../../engine/tests/sim/input_fixture.h"
#include "../../../engine/tests/temp_folder.h"
#include "../journal_reset.h"
#include "act_fixture.h"
#include "blocklist/blocklist.h"
#include "config/presence_switch.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "map/freshness.h"
#include "map/window_list.h"
#include "notes/app_store.h"
#include "os/shell.h"
#include "os/sim/input_journal.h"
#include "steps/do_runner.h"
#include "steps/executor.h"

namespace talvoro::act::testing {
namespace {

using Json = nlohmann::ordered_json;
using os::sim::CursorMove;
using os::sim::PostedMessage;
using os::sim::SentInput;

constexpr const char* kGameInFront =
    "Failed(Aborted: input refused: a blocked application (anti-cheat game) is in the foreground)";
constexpr const char* kRefused = "Failed(OSError: the system did not accept the input)";

// An order form of a classic program, a Chromium page and a game; the order form in front.
class InputBoundsTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    set_emergency_stop(false);
    journal::testing::reset_journal();
    orders = add_app("Orders", "orders.exe", {0, 0, 900, 700});
    auto r = root(orders);
    name = add(r, kEdit, "Name", {20, 60, 420, 84});
    name->value_pattern = true;
    name->focusable = true;
    name->has_focus = true;
    auto send = add(r, kButton, "Send", {20, 120, 120, 150});
    send->invoke_pattern = true;
    auto bar = add(r, kMenuBar, "Application", {0, 30, 900, 50});
    add(bar, kMenuItem, "File", {0, 30, 50, 50})->expand_state = 0;
    page = add_app("Shop - Chrome", "chrome.exe", {950, 0, 1900, 700}, "Chrome_WidgetWin_1");
    search = add(root(page), kEdit, "Search", {1000, 60, 1500, 90});
    search->value_pattern = true;
    search->focusable = true;
    search->has_focus = true;
    game = add_app("Game", "game.exe", {300, 200, 1500, 1000});
    os::sim::desktop().set_window_pos(os::WindowHandle(game), os::kHwndBottom, 0, 0, 0, 0,
                                      os::swp::kNoMove | os::swp::kNoSize);
    focus(orders);
    os::sim::desktop().set_cursor({960, 540});
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
    os::sim::clear_input_journal();
  }
  void TearDown() override {
    set_emergency_stop(false);
    os::sim::refuse_input(std::nullopt);
    journal::testing::reset_journal();
    ActTest::TearDown();
  }

  std::string run(std::string_view action, const std::string& arguments) {
    std::string text = text_of(steps::execute_step(engine(), action, Json::parse(arguments)));
    return text.substr(0, text.find('\n'));
  }
  // Keys and buttons the inserted records left down.
  std::set<std::string> held() {
    std::set<std::string> down;
    for (const SentInput& s : os::sim::journal_of<SentInput>()) {
      if (!s.inserted) continue;
      if (const auto* k = std::get_if<os::KeyboardInput>(&s.input)) {
        std::string key = (k->flags & os::key_flag::kUnicode) ? "U+" + std::to_string(k->scan)
                                                              : "vk" + std::to_string(k->vk);
        if (k->flags & os::key_flag::kKeyUp) {
          down.erase(key);
        } else {
          down.insert(key);
        }
      } else if (const auto* m = std::get_if<os::MouseInput>(&s.input)) {
        if (m->flags & os::mouse_flag::kLeftDown) down.insert("left button");
        if (m->flags & os::mouse_flag::kLeftUp) down.erase("left button");
      }
    }
    return down;
  }
  int count_records(std::uint32_t mouse_flags) {
    int n = 0;
    for (const SentInput& s : os::sim::journal_of<SentInput>())
      if (const auto* m = std::get_if<os::MouseInput>(&s.input); m && s.inserted && (m->flags & mouse_flags))
        ++n;
    return n;
  }
  int send_input_calls() {
    std::set<std::uint32_t> calls;
    for (const SentInput& s : os::sim::journal_of<SentInput>()) calls.insert(s.call);
    return static_cast<int>(calls.size());
  }
  static std::string value(const SimElementPtr& e) {
    std::lock_guard lock(os::sim::element_state_lock());
    return e->value;
  }
  std::string id(const std::string& element) { return id_of(element); }

  talvoro::testing::TempAppData appdata;
  WindowHandle orders = 0, page = 0, game = 0;
  SimElementPtr name, search;
};

TEST_F(InputBoundsTest, ABlockedGameInFrontIsNeverCoveredNorGivenInput) {
  // The game comes up over the order form the agent works in.
  map::set_acted_window(engine(), orders);
  blocklist::rebuild_blocklist({"game.exe"});
  focus(game);
  os::sim::desktop().set_window_pos(os::WindowHandle(game), os::kHwndTop, 0, 0, 0, 0,
                                    os::swp::kNoMove | os::swp::kNoSize);
  changed();
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  os::sim::clear_input_journal();
  os::sim::desktop().clear_records();
  const std::string n = id("Name"), s = id("Send");
  ASSERT_FALSE(n.empty());
  const std::pair<std::string_view, std::string> calls[] = {
      {"click", R"({"x": 400, "y": 300, "observe": false})"},
      {"click", R"({"target": ")" + s + R"(", "observe": false})"},
      {"type_text", R"({"text": "abc", "observe": false})"},
      {"type_text", R"({"text": "abc", "target": ")" + n + R"(", "observe": false})"},
      {"press", R"({"keys": "ctrl+s", "observe": false})"},
      {"press", R"({"keys": "a", "window": "Orders", "observe": false})"},
      {"scroll", R"({"x": 400, "y": 300, "observe": false})"},
      {"scroll", R"({"observe": false})"},
      {"drag", R"({"x1": 100, "y1": 100, "x2": 200, "y2": 200, "observe": false})"},
      {"move_mouse", R"({"x": 400, "y": 300, "observe": false})"},
      {"ui_action", R"({"target": ")" + n + R"(", "action": "focus", "observe": false})"},
      {"menu", R"({"path": "File", "window": "Orders", "wait": 0})"},
      {"activate_window", R"({"window": "Orders", "observe": false})"},
      {"open", R"({"target": "notepad"})"},
  };
  for (const auto& [action, arguments] : calls) {
    SCOPED_TRACE(std::string(action) + " " + arguments);
    EXPECT_EQ(run(action, arguments), kGameInFront);
    EXPECT_EQ(engine().ports.foreground_top_window(), game);
    EXPECT_EQ(os::sim::desktop().z_order().front(), os::WindowHandle(game));
    EXPECT_FALSE(os::sim::desktop().window(os::WindowHandle(orders))->ex_style & os::ex_style::kLayered);
    EXPECT_EQ(os::sim::desktop().set_foreground_calls(), 0);
    EXPECT_TRUE(os::sim::journal_of<SentInput>().empty());
    EXPECT_TRUE(os::sim::journal_of<CursorMove>().empty());
    EXPECT_TRUE(os::sim::journal_of<PostedMessage>().empty());
  }
  EXPECT_EQ(value(name), "");
}

TEST_F(InputBoundsTest, TheWheelWithoutAPointAsksTheWindowUnderTheCursor) {
  blocklist::rebuild_blocklist({"game.exe"});
  changed();
  // The game lies behind the order form, uncovered only at the bottom right.
  os::sim::desktop().set_cursor({1200, 900});
  EXPECT_EQ(run("scroll", R"({"amount": -3, "observe": false})"),
            "Failed(Aborted: input refused: target point belongs to a blocked application)");
  EXPECT_EQ(count_records(os::mouse_flag::kWheel), 0);
  os::sim::desktop().set_cursor({400, 300});
  EXPECT_EQ(run("scroll", R"({"amount": -3, "observe": false})"), "scrolled -3");
  EXPECT_EQ(count_records(os::mouse_flag::kWheel), 3);
}

TEST_F(InputBoundsTest, TheAgentNeverMovesIntoTheFailsafeCorner) {
  struct Case {
    os::Rect virtual_screen;
    std::string_view action;
    std::string arguments;
    std::string answer;
  };
  const os::Rect one{0, 0, 1920, 1080}, left_monitor{-1280, -200, 1920, 1080};
  auto refused = [](int x, int y) {
    return "Failed(ValueError: the point (" + std::to_string(x) + ", " + std::to_string(y) +
           ") is the user's failsafe corner; the agent may not move there)";
  };
  const Case cases[] = {
      {one, "move_mouse", R"({"x": 0, "y": 0, "observe": false})", refused(0, 0)},
      {one, "click", R"({"x": 1, "y": 1, "observe": false})", refused(1, 1)},
      {one, "scroll", R"({"x": 0, "y": 1, "observe": false})", refused(0, 1)},
      {one, "drag", R"({"x1": 400, "y1": 300, "x2": 1, "y2": 0, "observe": false})", refused(1, 0)},
      {one, "move_mouse", R"({"x": 2, "y": 0, "observe": false})", "mouse @2,0"},
      // The corner of a virtual screen that begins left of and above the main monitor.
      {left_monitor, "move_mouse", R"({"x": -1279, "y": -199, "observe": false})", refused(-1279, -199)},
      {left_monitor, "move_mouse", R"({"x": 0, "y": 0, "observe": false})", "mouse @0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.arguments);
    os::sim::SimScreen screen = os::sim::desktop().screen();
    screen.virtual_rect = c.virtual_screen;
    os::sim::desktop().set_screen(screen);
    os::sim::desktop().set_cursor({960, 540});
    os::sim::clear_input_journal();
    EXPECT_EQ(run(c.action, c.arguments), c.answer);
    if (c.answer.starts_with("Failed")) {
      EXPECT_TRUE(os::sim::input_journal().empty());
    }
  }
  // The failsafe stays the user's: nothing the agent did tripped it.
  EXPECT_EQ(run("move_mouse", R"({"x": 400, "y": 300, "observe": false})"), "mouse @400,300");
}

TEST_F(InputBoundsTest, TalvorosOwnWindowsTakeNoInputOfTheAgent) {
  // A window of this very process, in front, over the order form the agent acted in.
  os::sim::SimWindow own;
  own.title = u"Talvoro";
  own.class_name = u"talvoro_window";
  own.pid = os::current_process_id();
  own.rect = {100, 100, 800, 600};
  WindowHandle talvoro = os::sim::desktop().add_top_window(std::move(own)).value;
  os::sim::set_element_tree(os::WindowHandle(talvoro),
                            make_element(kWindow, "Talvoro", {100, 100, 800, 600}));
  auto allow = add(root(talvoro), kCheckBox, "Allow the AI the mouse", {120, 200, 400, 220});
  allow->toggle_state = 1;
  focus(talvoro);
  rescan();
  // Listed by its line alone: nothing in it is read for the map, so no id names its controls.
  EXPECT_TRUE(id("Allow the AI the mouse").empty());
  os::sim::clear_input_journal();
  os::sim::desktop().clear_records();
  const std::string own_text =
      "Failed(Aborted: input refused: that window is Talvoro's own; it takes input only from the user)";
  const std::pair<std::string_view, std::string> calls[] = {
      {"click", R"({"x": 300, "y": 400, "observe": false})"},
      {"type_text", R"({"text": "abc", "observe": false})"},
      {"press", R"({"keys": "space", "observe": false})"},
      {"press", R"({"keys": "alt+f4", "window": "Talvoro", "observe": false})"},
      {"press", R"({"keys": "ctrl+alt+t", "observe": false})"},
      {"scroll", R"({"x": 300, "y": 400, "observe": false})"},
      {"drag", R"({"x1": 300, "y1": 400, "x2": 850, "y2": 650, "observe": false})"},
      {"move_mouse", R"({"x": 300, "y": 400, "observe": false})"},
      {"menu", R"({"path": "File", "window": "Talvoro", "wait": 0})"},
      {"activate_window", R"({"window": "Talvoro", "observe": false})"},
  };
  for (const auto& [action, arguments] : calls) {
    SCOPED_TRACE(std::string(action) + " " + arguments);
    map::set_acted_window(engine(), 0);
    EXPECT_EQ(run(action, arguments), own_text);
    EXPECT_TRUE(os::sim::journal_of<SentInput>().empty());
    EXPECT_TRUE(os::sim::journal_of<PostedMessage>().empty());
  }
  EXPECT_EQ(*allow->toggle_state, 1);
  EXPECT_EQ(engine().ports.foreground_top_window(), talvoro);
  // The agent still sees it, marked; and keys for the window it acts in still go there.
  bool marked = false;
  for (const map::ListedWindow& w : map::list_top_windows(engine()))
    if (w.handle == talvoro) marked = w.note == map::kOwnWindowNote;
  EXPECT_TRUE(marked);
  map::set_acted_window(engine(), orders);
  EXPECT_TRUE(run("type_text", R"({"text": "Ann", "observe": false})").starts_with("typed 3 chars into "));
  EXPECT_EQ(value(name), "Ann");
}

TEST_F(InputBoundsTest, InputTheSystemRefusesEndsTheActionAndIsNeverSentAgain) {
  struct Case {
    std::string what;
    std::uint32_t accept;
    WindowHandle* in_front;
    std::string_view action;
    std::string arguments;
    std::string field;  // what the page's search field holds afterwards
  };
  const Case cases[] = {
      // Posted typing into a window in front is real typing: cut short, it is not typed again.
      {"typing cut after three characters", 6, &page, "type_text",
       R"({"text": "abcdefgh", "observe": false})", "abc"},
      {"typing into a window that needs a takeover", 0, &orders, "type_text",
       R"({"text": "abcdefgh", "observe": false})", ""},
      {"a key pressed three times, one record taken", 1, &page, "press",
       R"({"keys": "x", "repeat": 3, "observe": false})", "x"},
      {"a click whose release is refused", 1, &orders, "click", R"({"x": 500, "y": 400, "observe": false})",
       ""},
      {"a drag", 0, &orders, "drag", R"({"x1": 100, "y1": 100, "x2": 200, "y2": 200, "observe": false})", ""},
      {"a scroll", 0, &orders, "scroll", R"({"x": 500, "y": 400, "amount": -3, "observe": false})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(os::sim::element_state_lock());
      search->value.clear();
    }
    map::set_acted_window(engine(), *c.in_front);
    focus(*c.in_front);
    os::sim::clear_input_journal();
    os::sim::refuse_input(os::sim::InputRefusal{c.accept, {}});
    EXPECT_EQ(run(c.action, c.arguments), kRefused);
    os::sim::refuse_input(std::nullopt);
    EXPECT_EQ(value(search), c.field);
    // What went down went up again; nothing of the action was sent a second time.
    EXPECT_EQ(held(), std::set<std::string>{});
    EXPECT_LE(send_input_calls(), 2);
  }
}

TEST_F(InputBoundsTest, PointsOffTheScreenAreRefusedBeforeAnyInput) {
  const std::string off =
      "Failed(ValueError: the point (4294967396, 300) lies outside the screen (0,0,1920,1080))";
  const std::pair<std::string_view, std::string> calls[] = {
      {"click", R"({"x": 4294967396, "y": 300})"},
      {"move_mouse", R"({"x": 4294967396, "y": 300})"},
      {"scroll", R"({"x": 4294967396, "y": 300})"},
      {"drag", R"({"x1": 4294967396, "y1": 300, "x2": 10, "y2": 10})"},
      {"drag", R"({"x1": 10, "y1": 10, "x2": 4294967396, "y2": 300})"},
  };
  for (const auto& [action, arguments] : calls) {
    SCOPED_TRACE(std::string(action) + " " + arguments);
    os::sim::clear_input_journal();
    EXPECT_EQ(run(action, arguments), off);
    EXPECT_TRUE(os::sim::input_journal().empty());
  }
  EXPECT_EQ(run("click", R"({"x": -1, "y": 5})"),
            "Failed(ValueError: the point (-1, 5) lies outside the screen (0,0,1920,1080))");
}

TEST_F(InputBoundsTest, ArgumentErrorsComeBeforeAnyWindowIsTouched) {
  focus(page);
  map::set_acted_window(engine(), orders);
  os::sim::desktop().clear_records();
  os::sim::clear_input_journal();
  EXPECT_EQ(run("press", R"({"keys": "f25"})"), "Failed(ValueError: unknown key 'f25')");
  EXPECT_EQ(run("click", R"({"x": 500, "y": 400, "button": "Left"})"), "Failed(KeyError: 'Left')");
  EXPECT_EQ(run("drag", R"({"x1": 1, "y1": 1, "x2": 5, "y2": 5, "button": "back"})"),
            "Failed(KeyError: 'back')");
  EXPECT_EQ(engine().ports.foreground_top_window(), page);
  EXPECT_EQ(os::sim::desktop().set_foreground_calls(), 0);
  EXPECT_TRUE(os::sim::input_journal().empty());
}

TEST_F(InputBoundsTest, OneCallHoldsTheInputOnlyBriefly) {
  struct Case {
    std::string_view action;
    std::string arguments;
    std::string answer_start;
    std::uint32_t flags;  // the mouse records counted
    int records;
  };
  const Case cases[] = {
      {"scroll", R"({"x": 500, "y": 400, "amount": 4294967294, "observe": false})",
       "scrolled 100 (the amount is limited to 100 notches)", os::mouse_flag::kWheel, 100},
      {"scroll", R"({"x": 500, "y": 400, "amount": -9223372036854775808, "observe": false})",
       "scrolled -100 (the amount is limited to 100 notches)", os::mouse_flag::kWheel, 100},
      {"scroll", R"({"x": 500, "y": 400, "amount": -100, "observe": false})", "scrolled -100",
       os::mouse_flag::kWheel, 100},
      {"click", R"({"x": 500, "y": 400, "count": 100000, "observe": false})", "clicked  @500,400 (",
       os::mouse_flag::kLeftDown, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    os::sim::clear_input_journal();
    std::string answer = run(c.action, c.arguments);
    EXPECT_TRUE(c.action == "scroll" ? answer == c.answer_start : answer.starts_with(c.answer_start))
        << answer;
    EXPECT_EQ(count_records(c.flags), c.records);
  }
  EXPECT_TRUE(run("click", R"({"x": 500, "y": 400, "count": 100000, "observe": false})")
                  .ends_with(" (the count is limited to 10 clicks)"));

  // Five seconds a press, ten in all: two presses of a long hold.
  os::SteadyTime start = os::clock().now();
  std::string pressed =
      run("press", R"({"keys": "w", "hold": 5, "repeat": 100, "window": "Orders", "observe": false})");
  EXPECT_NE(pressed.find("pressed w x2 into w"), std::string::npos) << pressed;
  EXPECT_NE(pressed.find("(the holding time is limited to 10 s) ("), std::string::npos) << pressed;
  EXPECT_LT(os::clock().now() - start, std::chrono::seconds(11));
  EXPECT_EQ(held(), std::set<std::string>{});
}

TEST_F(InputBoundsTest, TheBoundsHoldInBatchesAndRecipes) {
  const Json steps = Json::parse(R"([
      {"scroll": {"x": 500, "y": 400, "amount": 9223372036854775807}},
      {"click": {"x": 500, "y": 400, "count": 100000}},
      {"press": {"keys": "w", "hold": 5, "repeat": 100, "window": "Orders"}}])");
  const std::string expected_lines[] = {
      "1. scroll: scrolled 100 (the amount is limited to 100 notches)\n",
      "2. click: clicked  @500,400 (",
      "3. press: pressed w x2 into w",
  };
  auto check = [&](const std::string& text) {
    for (const std::string& line : expected_lines)
      EXPECT_NE(text.find("\n" + line), std::string::npos) << text;
    EXPECT_NE(text.find("(the count is limited to 10 clicks)"), std::string::npos) << text;
    EXPECT_EQ(count_records(os::mouse_flag::kWheel), 100);
    EXPECT_EQ(count_records(os::mouse_flag::kLeftDown), 10);
  };
  os::sim::clear_input_journal();
  check(text_of(steps::run_steps(engine(), steps.get<std::vector<Json>>(), true, false)));

  ASSERT_TRUE(notes::store_recipe("orders.exe", "long run", steps.get<std::vector<Json>>(), ""));
  os::sim::clear_input_journal();
  check(text_of(
      steps::execute_step(engine(), "recipe", Json::parse(R"({"name": "long run", "app": "orders.exe"})"))));
}

TEST_F(InputBoundsTest, TheUsersStopAndTheClientsCancelEndARunningInput) {
  talvoro::testing::SteppedClock stepped;
  os::ScopedClock scoped(stepped);
  // Ctrl+Esc after the third click of ten: no fourth.
  stepped.on_sleep([&](int) {
    if (count_records(os::mouse_flag::kLeftDown) == 3) set_emergency_stop(true);
  });
  EXPECT_EQ(run("click", R"({"x": 500, "y": 400, "count": 10, "observe": false})"),
            "Failed(Aborted: stopped by the user (Ctrl+Esc). Wait until the user resumes talvoro)");
  EXPECT_EQ(count_records(os::mouse_flag::kLeftDown), 3);
  EXPECT_EQ(held(), std::set<std::string>{});
  set_emergency_stop(false);

  // The client cancels the call: the wheel stops at the next notch, a held key goes up.
  bool cancelled = false;
  inputs::ScopedCallCancel cancel([&] { return cancelled; });
  os::sim::clear_input_journal();
  stepped.on_sleep([&](int) {
    if (count_records(os::mouse_flag::kWheel) == 7) cancelled = true;
  });
  EXPECT_EQ(run("scroll", R"({"x": 500, "y": 400, "amount": 50, "observe": false})"),
            "Failed(Aborted: the call was cancelled by its client)");
  EXPECT_EQ(count_records(os::mouse_flag::kWheel), 7);

  cancelled = false;
  os::sim::clear_input_journal();
  stepped.on_sleep([&](int n) {
    if (n == 20) cancelled = true;
  });
  os::SteadyTime start = os::clock().now();
  EXPECT_EQ(run("press", R"({"keys": "w", "hold": 5, "window": "Orders", "observe": false})"),
            "Failed(Aborted: the call was cancelled by its client)");
  EXPECT_LT(os::clock().now() - start, std::chrono::seconds(2));
  EXPECT_EQ(held(), std::set<std::string>{});
}

TEST_F(InputBoundsTest, ABatchTheClientCancelledRunsNoFurtherStep) {
  bool cancelled = false;
  inputs::ScopedCallCancel cancel([&] { return cancelled; });
  const Json steps = Json::parse(R"([
      {"press": {"keys": "a", "window": "Orders", "observe": false}},
      {"wait": {"text": "never", "timeout": 5}},
      {"open": "notepad"}])");
  const std::size_t windows = os::sim::desktop().z_order().size();
  talvoro::testing::SteppedClock stepped;
  os::ScopedClock scoped(stepped);
  // The client cancels while the key is pressed.
  stepped.on_sleep([&](int) { cancelled = !os::sim::journal_of<SentInput>().empty(); });
  os::SteadyTime start = os::clock().now();
  std::string answer = text_of(steps::run_steps(engine(), steps.get<std::vector<Json>>(), true, true));
  EXPECT_EQ(answer.substr(0, answer.find('\n')), "cancelled before step 2 of 3");
  EXPECT_NE(answer.find("\n1. press: pressed a "), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with("\nsteps 2-3 not run: the call was cancelled by its client")) << answer;
  // Neither the wait nor the start of a program ran.
  EXPECT_LT(os::clock().now() - start, std::chrono::seconds(2));
  EXPECT_EQ(os::sim::desktop().z_order().size(), windows);
}

}  // namespace
}  // namespace talvoro::act::testing
