// The answer panel's hook procedures called as the system calls them, on the stand-in desktop's
// cursor and key state, with the hook requests and panel events collected by the test.

#include "answer/answer_hooks.h"

#include <gtest/gtest.h>

#include "config/presence_switch.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"

namespace talvoro::answer {
namespace {

using namespace std::chrono_literals;
using os::HookVerdict;
namespace msg = os::hook_message;
constexpr std::uint32_t kRightAlt = 165;

class AnswerHooksTest : public ::testing::Test {
 protected:
  AnswerHooksTest() {
    os::sim::SimScene scene;
    scene.cursor = {500, 400};
    os::sim::desktop().load(scene);
    os::sim::release_all_keys();
    set_up_answer_hooks(
        kRightAlt, [this](presence::HookRequest r) { requests_.emplace_back(r.hook_id, r.on); },
        channel_.first);
    panel(true);
  }
  ~AnswerHooksTest() override {
    tear_down_answer_hooks();
    set_emergency_stop(false);
    os::sim::release_all_keys();
    os::sim::desktop().reset();
  }

  void panel(bool visible) {
    std::lock_guard lock(answer_hooks().lock);
    answer_hooks().state->panel_visible = visible;
  }
  AnswerHookState state() {
    std::lock_guard lock(answer_hooks().lock);
    return *answer_hooks().state;
  }
  HookVerdict key(bool down, bool injected = false, std::uint32_t vk = kRightAlt) {
    os::KeyboardHookEvent e;
    e.vk_code = vk;
    e.flags = injected ? os::kLlkhfInjected : 0;
    // Right Alt comes as a system key.
    return answer_key_hook(os::kHcAction, down ? msg::kSysKeyDown : msg::kSysKeyUp, e);
  }
  HookVerdict mouse(std::uint32_t message, os::Point at, std::int16_t delta = 0, bool injected = false) {
    os::MouseHookEvent e;
    e.pt = at;
    e.mouse_data = static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16;
    e.flags = injected ? os::kLlmhfInjected : 0;
    return answer_mouse_hook(os::kHcAction, message, e);
  }
  // The cursor moved by (dx, dy) in one event.
  HookVerdict move_by(std::int32_t dx, std::int32_t dy) {
    os::Point c = os::sim::desktop().cursor_pos();
    return mouse(msg::kMouseMove, {c.x + dx, c.y + dy});
  }
  std::vector<AnswerInput> inputs() {
    std::vector<AnswerInput> out;
    while (auto i = channel_.second.try_recv()) out.push_back(*i);
    return out;
  }
  std::vector<std::pair<std::int32_t, bool>> requests() { return std::exchange(requests_, {}); }
  bool closed() { return answer_close_request().exchange(false); }

  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
  std::vector<std::pair<std::int32_t, bool>> requests_;
  std::pair<uia::Sender<AnswerInput>, uia::Receiver<AnswerInput>> channel_ = uia::make_channel<AnswerInput>();
};

TEST_F(AnswerHooksTest, AShortPressClosesTheAnswerAndALongOrBusyOneOnlyEndsTheGrab) {
  struct Case {
    const char* what;
    std::chrono::milliseconds held;
    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
    bool closes;
  } cases[] = {
      {"a quick tap", 100ms, {}, true},
      {"just under 0.3 s", 299ms, {}, true},
      {"0.3 s exactly", 300ms, {}, false},
      {"one move of 3 px", 50ms, {{3, 0}}, false},
      {"moves of 1 and 2 px only", 50ms, {{1, 0}, {0, 2}, {1, 1}, {-2, 0}}, true},
      {"a move of 2 px across and 1 down", 50ms, {{2, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(key(true), HookVerdict::Swallow);
    EXPECT_TRUE(state().grab_active);
    for (auto [dx, dy] : c.moves) EXPECT_EQ(move_by(dx, dy), HookVerdict::Swallow);
    clock_.advance(c.held);
    EXPECT_EQ(key(false), HookVerdict::Swallow);
    EXPECT_FALSE(state().grab_active);
    EXPECT_EQ(closed(), c.closes);
    EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{500, 400})) << "the real cursor never moved";
    std::vector<AnswerInput> want = {AnswerInput::grab(true)};
    for (auto [dx, dy] : c.moves) want.push_back(AnswerInput::move(dx, dy));
    want.push_back(AnswerInput::grab(false));
    EXPECT_EQ(inputs(), want);
    EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{14, true}, {14, false}}));
  }
}

TEST_F(AnswerHooksTest, WithoutAVisiblePanelTheKeyReachesTheApplication) {
  panel(false);
  EXPECT_EQ(key(true), HookVerdict::Pass);
  // The panel appears while the key is still down: the repeats pass, and no grab starts.
  panel(true);
  EXPECT_EQ(key(true), HookVerdict::Pass);
  EXPECT_EQ(key(false), HookVerdict::Pass);
  EXPECT_FALSE(closed());
  EXPECT_TRUE(inputs().empty());
  // The next press grabs, and its repeats are swallowed without a second grab.
  EXPECT_EQ(key(true), HookVerdict::Swallow);
  EXPECT_EQ(key(true), HookVerdict::Swallow);
  EXPECT_EQ(key(true), HookVerdict::Swallow);
  EXPECT_EQ(inputs(), std::vector<AnswerInput>{AnswerInput::grab(true)});
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{14, true}}));
}

TEST_F(AnswerHooksTest, InjectedInputOtherKeysAndOtherCodesAlwaysPass) {
  EXPECT_EQ(key(true, true), HookVerdict::Pass);
  EXPECT_EQ(key(true, false, 163), HookVerdict::Pass);
  EXPECT_FALSE(state().grab_active);
  os::KeyboardHookEvent e{kRightAlt};
  EXPECT_EQ(answer_key_hook(-1, msg::kKeyDown, e), HookVerdict::Pass);
  EXPECT_EQ(key(true), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kLButtonDown, {500, 400}, 0, true), HookVerdict::Pass);
  EXPECT_EQ(mouse(msg::kMouseMove, {900, 400}, 0, true), HookVerdict::Pass);
  EXPECT_EQ(mouse(0x0203 /* WM_LBUTTONDBLCLK */, {500, 400}), HookVerdict::Pass);
  EXPECT_EQ(key(false, true), HookVerdict::Pass);
  EXPECT_TRUE(state().grab_active) << "an injected release ends nothing";
  // Before the panel service sets the state up, every event passes.
  tear_down_answer_hooks();
  EXPECT_EQ(key(true), HookVerdict::Pass);
  EXPECT_EQ(mouse(msg::kMouseMove, {1, 1}), HookVerdict::Pass);
}

TEST_F(AnswerHooksTest, WheelsAndButtonsDuringAGrab) {
  ASSERT_EQ(key(true), HookVerdict::Swallow);
  const os::Point at{500, 400};
  EXPECT_EQ(mouse(msg::kMouseWheel, at, -240), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kMouseWheel, at, 120), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kRButtonDown, at), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kRButtonUp, at), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kMButtonDown, at), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kMButtonUp, at), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kXButtonDown, at), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kXButtonUp, at), HookVerdict::Swallow);
  EXPECT_EQ(inputs(), (std::vector<AnswerInput>{AnswerInput::grab(true), AnswerInput::wheel(-2),
                                                AnswerInput::wheel(1), AnswerInput::right_click()}));
  EXPECT_EQ(state().held_buttons, 0);
  // A horizontal wheel scrolls nothing, but it was a use of the mouse.
  key(false);
  closed();
  inputs();
  key(true);
  EXPECT_EQ(mouse(msg::kMouseHWheel, at, 120), HookVerdict::Swallow);
  key(false);
  EXPECT_FALSE(closed());
  EXPECT_EQ(inputs(), (std::vector<AnswerInput>{AnswerInput::grab(true), AnswerInput::grab(false)}));
}

TEST_F(AnswerHooksTest, AButtonHeldPastTheGrabIsReleasedOutOfSight) {
  ASSERT_EQ(key(true), HookVerdict::Swallow);
  EXPECT_EQ(mouse(msg::kLButtonDown, {500, 400}), HookVerdict::Swallow);
  EXPECT_EQ(key(false), HookVerdict::Swallow);
  EXPECT_FALSE(state().grab_active);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{14, true}}))
      << "the mouse hook stays for the button";
  EXPECT_EQ(mouse(msg::kMouseMove, {600, 400}), HookVerdict::Pass);
  EXPECT_EQ(mouse(msg::kRButtonUp, {600, 400}), HookVerdict::Pass) << "not pressed during the grab";
  EXPECT_EQ(mouse(msg::kLButtonUp, {600, 400}), HookVerdict::Swallow);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{14, false}}));
  EXPECT_EQ(mouse(msg::kLButtonUp, {600, 400}), HookVerdict::Pass);
  EXPECT_EQ(inputs(), (std::vector<AnswerInput>{AnswerInput::grab(true), AnswerInput::left_click(),
                                                AnswerInput::grab(false)}));
}

TEST_F(AnswerHooksTest, ACursorNearAnEdgeIsParkedForTheGrab) {
  struct Case {
    os::Point cursor;
    bool parked;
  } cases[] = {
      {{500, 400}, false}, {{80, 400}, true},   {{81, 400}, false},  {{1840, 400}, true},
      {{1839, 81}, false}, {{500, 1000}, true}, {{500, 999}, false}, {{500, 80}, true},
  };
  for (const Case& c : cases) {
    os::sim::desktop().set_cursor(c.cursor);
    key(true);
    EXPECT_EQ(os::sim::desktop().cursor_pos(), (c.parked ? os::Point{960, 540} : c.cursor))
        << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(state().grab_origin, c.cursor);
    clock_.advance(1s);
    key(false);
    EXPECT_EQ(os::sim::desktop().cursor_pos(), c.cursor) << "back where it was";
  }
}

TEST_F(AnswerHooksTest, AGrabWhoseKeyWentUnseenEndsOnItsOwn) {
  // The hook swallows the key, so the key state reads up all along: only a silence of the hook
  // (no press or auto-repeat for 1.5 s) lets an up key state end the grab.
  ASSERT_EQ(key(true), HookVerdict::Swallow);
  for (int i = 0; i < 10; ++i) {
    clock_.advance(250ms);
    end_stale_grab(os::clock().now());
    key(true);  // auto-repeat
  }
  EXPECT_TRUE(state().grab_active);
  clock_.advance(1499ms);
  end_stale_grab(os::clock().now());
  EXPECT_TRUE(state().grab_active);
  clock_.advance(1ms);
  end_stale_grab(os::clock().now());
  EXPECT_FALSE(state().grab_active);
  EXPECT_FALSE(state().key_held);
  EXPECT_FALSE(state().key_down_at.has_value());
  // The late release then reaches the application, and closes nothing.
  EXPECT_EQ(key(false), HookVerdict::Pass);
  EXPECT_FALSE(closed());
  EXPECT_EQ(inputs(), (std::vector<AnswerInput>{AnswerInput::grab(true), AnswerInput::grab(false)}));

  // A key that reads down holds the grab however long the hook hears nothing (its hook is gone);
  // an emergency stop ends it at once.
  key(true);
  os::sim::feed_key(kRightAlt, true);
  clock_.advance(10s);
  end_stale_grab(os::clock().now());
  EXPECT_TRUE(state().grab_active);
  set_emergency_stop(true);
  end_stale_grab(os::clock().now());
  EXPECT_FALSE(state().grab_active);
}

TEST_F(AnswerHooksTest, TheProceduresOnTheStandInsHooks) {
  // Installed through the hook set as the "answer-hooks" thread does, fed as device input.
  presence::HookSet hooks(answer_key_hook, answer_mouse_hook);
  hooks.handle({os::kWhKeyboardLl, true});
  hooks.handle({os::kWhKeyboardLl, true});
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), 1);
  hooks.handle({os::kWhMouseLl, true});
  EXPECT_TRUE(os::sim::feed_key(kRightAlt, true));
  EXPECT_FALSE(os::async_key_down(kRightAlt)) << "a swallowed press never reaches the key state";
  EXPECT_TRUE(os::sim::feed_mouse(msg::kMouseMove, {510, 400}));
  EXPECT_TRUE(os::sim::feed_mouse(msg::kMouseWheel, {510, 400}, false, 0xFF880000u));  // -120
  EXPECT_TRUE(os::sim::feed_key(kRightAlt, false));
  EXPECT_EQ(inputs(), (std::vector<AnswerInput>{AnswerInput::grab(true), AnswerInput::move(10, 0),
                                                AnswerInput::wheel(-1), AnswerInput::grab(false)}));
  hooks.handle({os::kWhKeyboardLl, false});
  hooks.handle({os::kWhKeyboardLl, false});
  hooks.handle({os::kWhMouseLl, true});
  hooks.handle({os::kWhMouseLl, false});
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), 0);
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhMouseLl), 0);
  EXPECT_FALSE(os::sim::feed_key(kRightAlt, true));
}

TEST(AnswerKeys, TheSixHoldKeys) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> vk;
  } cases[] = {{"f13", 124},       {"ralt", 165},          {"rctrl", 163},         {"pause", 19},
               {"rshift", 161},    {"capslock", 20},       {"RALT", std::nullopt}, {"lalt", std::nullopt},
               {"", std::nullopt}, {" ralt", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(answer_key_vk(c.name), c.vk) << c.name;
}

}  // namespace
}  // namespace talvoro::answer
