// The push-to-talk hook as a plain function on scripted key events: the press states, short
// presses, shortcuts, injected keys, voice off, the answer panel's key, busy and blocked apps.

#include <gtest/gtest.h>

#include "voice_fixture.h"

#include "../support/eventually.h"

#include "answer/answer_panel.h"
#include "voice/voice_settings.h"

namespace talvoro::voice::testing {
namespace {

using namespace std::chrono_literals;
// Windows virtual-key codes. 163 is the hold key these tests get unless the settings name another
// one, and 165 is the key that "ralt" selects.
constexpr std::uint32_t kRightCtrl = 163, kC = 0x43, kRightAlt = 165;

// Each test feeds key events through key(), moves a scripted clock and then looks at three
// results: the shared press state, the queue of voice tasks and the log on stderr. Nothing sleeps
// to make a press long, and a queued task has no effect until a test runs it.
class VoiceHookTest : public VoiceTest {
 protected:
  // Copies the two plain fields under the mutex. The live session is left where it is, so the copy
  // says nothing about it; ask session_held() for that.
  PressState press() {
    std::lock_guard lock(voice_control().press_mutex);
    PressState p;
    p.pressed_at = voice_control().press_state.pressed_at;
    p.recording = voice_control().press_state.recording;
    return p;
  }
  bool session_held() {
    std::lock_guard lock(voice_control().press_mutex);
    return voice_control().press_state.session.has_value();
  }
  // A whole press: key down, `held` on the clock, key up; the log lines of the hook.
  std::string hold(std::chrono::milliseconds held, std::uint32_t vk = kRightCtrl) {
    ::testing::internal::CaptureStderr();
    // Both events must come back as Pass: the hook watches the voice key but does not swallow it,
    // whether or not a recording starts.
    EXPECT_EQ(key(vk, true), os::HookVerdict::Pass);
    // The length in the log and the choice between Finish and Cancel both come from this step of
    // the clock, not from real time.
    clock().advance(held);
    EXPECT_EQ(key(vk, false), os::HookVerdict::Pass);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(VoiceHookTest, APressRecordsAndItsReleaseFinishes) {
  ::testing::internal::CaptureStderr();
  key(kRightCtrl, true);
  EXPECT_TRUE(press().pressed_at && press().recording) << "Recording";
  EXPECT_TRUE(session_held());
  // A held key keeps sending key-down events. The repeat must not count as a new press, or a
  // second Listen would be queued.
  key(kRightCtrl, true);  // auto-repeat
  EXPECT_EQ(task_kinds(), std::vector<VoiceTask>{VoiceTask::Listen}) << "one listening text per press";
  // 1266 ms is 1.266 s, which the log line rounds to two decimals: 1.27 s.
  clock().advance(1266ms);
  key(kRightCtrl, false);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(press().pressed_at || press().recording) << "Idle";
  EXPECT_FALSE(session_held());
  EXPECT_EQ(task_kinds(), (std::vector<VoiceTask>{VoiceTask::Listen, VoiceTask::Finish}));
  EXPECT_NE(log.find("voice: key down, recording"), std::string::npos) << log;
  EXPECT_NE(log.find("voice: key up after 1.27 s"), std::string::npos) << log;
}

TEST_F(VoiceHookTest, AShortPressIsCancelled) {
  // 340 ms and the 350 ms below close in on the limit from both sides: 0.34 s is cancelled, 0.35 s
  // already counts as a full press.
  const std::string log = hold(340ms);
  EXPECT_NE(log.find("voice: key up after 0.34 s"), std::string::npos) << log;
  EXPECT_EQ(task_kinds(), (std::vector<VoiceTask>{VoiceTask::Listen, VoiceTask::Cancel}));
  run_tasks(VoiceTask::Cancel);
  EXPECT_EQ(hold(350ms).find("0.35 s") != std::string::npos, true);
  // Only the newest task is compared, so what the first press left in the queue does not matter
  // here.
  EXPECT_EQ(task_kinds().back(), VoiceTask::Finish) << "0.35 s is long enough";
}

TEST_F(VoiceHookTest, AnotherKeyMakesTheHeldKeyAShortcut) {
  // Pressed before the capture starts, so that the "key down, recording" line stays out of the
  // text that must be empty at the end.
  key(kRightCtrl, true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(key(kC, true), os::HookVerdict::Pass) << "Ctrl+C still reaches the application";
  EXPECT_FALSE(press().recording);
  // The press stays marked as held although its recording is gone; only the key-up at the end
  // clears it.
  EXPECT_TRUE(press().pressed_at) << "Held without recording";
  EXPECT_EQ(task_kinds(), (std::vector<VoiceTask>{VoiceTask::Listen, VoiceTask::Cancel}))
      << "cancelled at once";
  key(kC, false);
  // A second C during the same hold must not queue a second Cancel; the count of 2 below covers
  // it.
  key(kC, true);
  // Two seconds is well over the short-press limit, so a recording still alive would end in Finish
  // at the key-up.
  clock().advance(2s);
  key(kRightCtrl, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the key-up writes no line";
  EXPECT_EQ(task_kinds().size(), 2u) << "and starts nothing";
  EXPECT_FALSE(press().pressed_at);
}

TEST_F(VoiceHookTest, WhatNeverStartsAPress) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool injected;
    bool logs;
  };
  const Case cases[] = {
      {"an injected voice key", [] {}, true, false},
      {"voice off", [] { voice_control().enabled.store(false); }, false, false},
  };
  // The injected key comes first, while voice is still on, so it is the injection alone that stops
  // the press. The flag is set again after each case because the second one clears it.
  for (const Case& c : cases) {
    c.arrange();
    ::testing::internal::CaptureStderr();
    key(kRightCtrl, true, c.injected);
    clock().advance(1s);
    key(kRightCtrl, false, c.injected);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_TRUE(task_kinds().empty()) << c.what;
    EXPECT_FALSE(press().pressed_at) << c.what;
    voice_control().enabled.store(true);
  }
  // An injected other key does not cancel a recording either.
  key(kRightCtrl, true);
  // The same C key that cancels a recording when it is really pressed; the third argument marks it
  // as injected.
  key(kC, true, true);
  EXPECT_TRUE(press().recording);
}

TEST_F(VoiceHookTest, BusyOrABlockedApplicationHoldsThePressWithoutRecording) {
  voice_control().busy.store(true);
  // One second would be long enough for Finish, so an empty queue shows that the key-up knows no
  // recording was started.
  std::string log = hold(1s);
  EXPECT_NE(log.find("voice: key down ignored (blocked app in front: false, still busy: true)"),
            std::string::npos)
      << log;
  EXPECT_TRUE(task_kinds().empty()) << "the key-up starts nothing";
  // Cleared so that the second log line can name only the blocked application as the reason.
  voice_control().busy.store(false);

  focus(add_window("Escape from Tarkov", "EscapeFromTarkov.exe", {0, 0, 1920, 1080}));
  log = hold(1s);
  EXPECT_NE(log.find("voice: key down ignored (blocked app in front: true, still busy: false)"),
            std::string::npos)
      << log;
  EXPECT_TRUE(task_kinds().empty());
}

TEST_F(VoiceHookTest, TheHoldKeyFollowsTheSettings) {
  struct Case {
    const char* voice_key;
    std::uint32_t vk;
  };
  // The voice_key values are raw JSON, quotes included, which lets the last row hold a number.
  // Names match by exact letter case: "ralt" gives 165, while "RALT", the unknown "lalt", an empty
  // string and 5 all fall back to 163.
  const Case cases[] = {{R"("ralt")", 165}, {R"("f13")", 124}, {R"("RALT")", 163},
                        {R"("lalt")", 163}, {R"("")", 163},    {"5", 163}};
  for (const Case& c : cases) {
    settings(std::string(R"({"voice": true, "voice_key": )") + c.voice_key + "}");
    apply_voice_settings();
    EXPECT_EQ(voice_control().key(), c.vk) << c.voice_key;
  }
  settings(R"({"voice": true, "voice_key": "ralt"})");
  apply_voice_settings();
  hold(1s, kRightCtrl);
  EXPECT_TRUE(task_kinds().empty()) << "right Ctrl is an ordinary key now";
  hold(1s, kRightAlt);
  EXPECT_EQ(task_kinds().back(), VoiceTask::Finish);
}

TEST_F(VoiceHookTest, SwitchingOffStopsTheRecording) {
  settings(R"({"voice": true})");
  apply_voice_settings();
  key(kRightCtrl, true);
  ASSERT_TRUE(session_held());
  settings(R"({"voice": false})");
  // Switching off drops the session directly, without queueing a Cancel, which is why the task
  // list below still holds only Listen.
  apply_voice_settings();
  EXPECT_FALSE(voice_control().enabled.load());
  EXPECT_FALSE(session_held()) << "stopped and thrown away";
  EXPECT_EQ(key(kRightCtrl, false), os::HookVerdict::Pass);
  EXPECT_EQ(task_kinds(), std::vector<VoiceTask>{VoiceTask::Listen}) << "every key passes untouched";
  // The release went unseen; switched on again (the hook thread is left out), the next press
  // records all the same.
  voice_control().enabled.store(true);
  // If the old press were still marked as held, this key-down would pass for an auto-repeat and no
  // second Listen would appear.
  key(kRightCtrl, true);
  EXPECT_EQ(task_kinds(), (std::vector<VoiceTask>{VoiceTask::Listen, VoiceTask::Listen}));
  EXPECT_TRUE(session_held());
}

TEST_F(VoiceHookTest, ARefusedHookIsTriedAgainAtTheNextSwitchOn) {
  // Hooks are counted relative to this number, so one that is already installed does not upset the
  // test.
  const int before = os::sim::installed_hook_count(os::kWhKeyboardLl);
  // Starts from off, so that applying "voice": true is a real switch-on and asks for a hook.
  voice_control().enabled.store(false);
  os::sim::refuse_hooks(1);
  ::testing::internal::CaptureStderr();
  settings(R"({"voice": true})");
  apply_voice_settings();
  // The hook is installed on a thread of its own, so the result is polled for rather than read
  // right after apply_voice_settings().
  EXPECT_TRUE(talvoro::testing::eventually([] { return voice_control().hook_failed.load(); }));
  // The refusal covers one attempt only. Going off and on again brings the second attempt, which
  // succeeds.
  settings(R"({"voice": false})");
  apply_voice_settings();
  settings(R"({"voice": true})");
  apply_voice_settings();
  // The failure clears once the new hook is in and its line written.
  EXPECT_TRUE(talvoro::testing::eventually([&] {
    return os::sim::installed_hook_count(os::kWhKeyboardLl) == before + 1 &&
           !voice_control().hook_failed.load();
  }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), before + 1);
  EXPECT_FALSE(voice_control().hook_failed.load());
  EXPECT_NE(log.find("voice: the keyboard hook could not be installed"), std::string::npos) << log;
  EXPECT_NE(log.find("voice: keyboard hook installed"), std::string::npos) << log;
  // The count is compared straight after this call, with no polling: the hook has to be out by the
  // time it returns.
  stop_voice_hook_thread();
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), before)
      << "the stopped thread takes its hook out";
}

}  // namespace
}  // namespace talvoro::voice::testing
