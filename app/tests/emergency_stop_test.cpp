#include "presence/emergency_stop.h"

#include <gtest/gtest.h>

#include "config/presence_switch.h"
#include "config/switches.h"

namespace talvoro::presence {
namespace {

using namespace os::hook_message;
constexpr std::uint32_t kLCtrl = os::vk::kLControl, kRCtrl = os::vk::kRControl, kCtrl = os::vk::kControl,
                        kEsc = os::vk::kEscape, kA = 'A';

struct Key {
  std::uint32_t vk;
  std::uint32_t message;
  bool injected = false;
  std::int32_t code = os::kHcAction;
};

TEST(EmergencyStopHook, KeySequences) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string swallowed;  // one letter per event: s swallowed, p passed
    int stops;
  } cases[] = {
      {"left Ctrl then Esc",
       {{kLCtrl, kKeyDown}, {kEsc, kKeyDown}, {kEsc, kKeyUp}, {kLCtrl, kKeyUp}},
       "pssp",
       1},
      {"Esc then left Ctrl",
       {{kEsc, kKeyDown}, {kLCtrl, kKeyDown}, {kLCtrl, kKeyUp}, {kEsc, kKeyUp}},
       "pppp",
       1},
      {"Esc alone", {{kEsc, kKeyDown}, {kEsc, kKeyUp}}, "pp", 0},
      {"Ctrl with another key",
       {{kLCtrl, kKeyDown}, {kA, kKeyDown}, {kA, kKeyUp}, {kLCtrl, kKeyUp}},
       "pppp",
       0},
      {"injected Ctrl+Esc",
       {{kLCtrl, kKeyDown, true}, {kEsc, kKeyDown, true}, {kEsc, kKeyUp, true}, {kLCtrl, kKeyUp, true}},
       "pppp",
       0},
      {"a real Esc under an injected Ctrl", {{kLCtrl, kKeyDown, true}, {kEsc, kKeyDown}}, "pp", 0},
      {"held Esc repeats and stops each time",
       {{kRCtrl, kSysKeyDown}, {kEsc, kSysKeyDown}, {kEsc, kSysKeyDown}, {kEsc, kSysKeyUp}},
       "psss",
       2},
      {"right Ctrl released while left Ctrl is held",
       {{kLCtrl, kKeyDown}, {kRCtrl, kKeyDown}, {kRCtrl, kKeyUp}, {kEsc, kKeyDown}},
       "ppps",
       1},
      {"Ctrl without a side", {{kCtrl, kKeyDown}, {kEsc, kKeyDown}}, "ps", 1},
      {"released Ctrl no longer counts", {{kLCtrl, kKeyDown}, {kLCtrl, kKeyUp}, {kEsc, kKeyDown}}, "ppp", 0},
      {"a code other than HC_ACTION", {{kLCtrl, kKeyDown}, {kEsc, kKeyDown, false, 1}}, "pp", 0},
      {"an Esc release after a stop is swallowed once",
       {{kLCtrl, kKeyDown}, {kEsc, kKeyDown}, {kEsc, kKeyUp}, {kEsc, kKeyUp}},
       "pssp",
       1},
  };
  for (const Case& c : cases) {
    EmergencyKeyState state;
    std::string swallowed;
    int stops = 0;
    for (const Key& k : c.keys) {
      os::KeyboardHookEvent e;
      e.vk_code = k.vk;
      e.flags = k.injected ? os::kLlkhfInjected : 0;
      KeyDecision d = emergency_key_event(state, k.code, k.message, e);
      swallowed += d.swallow ? 's' : 'p';
      stops += d.stop ? 1 : 0;
    }
    EXPECT_EQ(swallowed, c.swallowed) << c.name;
    EXPECT_EQ(stops, c.stops) << c.name;
  }
}

TEST(EmergencyStopHook, OnlyARealLeftReleaseIsNoted) {
  struct Case {
    std::int32_t code;
    std::uint32_t message;
    std::uint32_t flags;
    bool noted;
  } cases[] = {
      {os::kHcAction, kLButtonUp, 0, true},
      {os::kHcAction, kLButtonUp, os::kLlmhfInjected, false},
      {os::kHcAction, kLButtonDown, 0, false},
      {os::kHcAction, kRButtonUp, 0, false},
      {3, kLButtonUp, 0, false},
  };
  for (const Case& c : cases) {
    clear_left_button_released();
    os::MouseHookEvent e;
    e.flags = c.flags;
    EXPECT_EQ(left_release_hook(c.code, c.message, e), os::HookVerdict::Pass);
    EXPECT_EQ(take_left_button_released(), c.noted) << c.message << " " << c.flags;
    EXPECT_FALSE(take_left_button_released());
  }
}

// This binary runs with the pill off (pill_off_environment.cpp): a stop then changes nothing.
TEST(EmergencyStop, WithoutThePillNothingStops) {
  const std::uint32_t stops = emergency_stop_count();
  ::testing::internal::CaptureStderr();
  emergency_stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(emergency_stop_count(), stops);
  EXPECT_FALSE(emergency_stopped());
  EXPECT_FALSE(is_paused());
}

}  // namespace
}  // namespace talvoro::presence
