/*
 * Drives the presence record through tool calls, notices, takeovers, voice states and stops, then
 * compares either the snapshot meant for display or the raw state behind it. A call is a pair:
 * count_call or begin_tool_call returns a guard, and end_tool_call needs that same guard to undo
 * the right counters. Time comes from a manual clock, so limits are tested at their exact edge.
 * The pause and emergency flags live outside the record and outlast a test, which is why the
 * fixture resets them.
 */
#include "presence/presence.h"

#include <functional>

#include <gtest/gtest.h>

#include "config/presence_switch.h"
#include "config/switches.h"
#include "i18n/tr.h"

namespace talvoro::presence {

// gtest finds this by argument-dependent lookup, so it has to sit in the namespace of
// PresenceSnapshot. Inside the unnamed namespace below it would not be found and failures would
// print raw bytes.
void PrintTo(const PresenceSnapshot& s, std::ostream* out) {
  *out << "{" << s.caption << " | " << s.word << " | " << (s.visible ? "shown" : "hidden") << " | "
       << s.detail << "}";
}

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using i18n::tr;

class PresenceTest : public testing::Test {
 protected:
  // A pause left on by an earlier test would make begin_tool_call return Untracked and upset the
  // counts.
  PresenceTest() { set_pause_flag(false); }
  ~PresenceTest() override {
    set_pause_flag(false);
    set_emergency_stop(false);
  }
  os::ManualClock clock_;
  // Must stay declared after clock_: members are destroyed in reverse order, so the override ends
  // before the clock it refers to is gone.
  os::ScopedClock scoped_{clock_};
};

std::string thinking(int seconds) {
  return tr("ИИ думает…  {v1} с", {{"v1", std::to_string(seconds)}});
}

std::string think_detail() {
  return tr("ожидание следующего шага");
}

// One call from start to end, `seconds` long.
void call(Presence& p, os::ManualClock& clock, std::string_view tool,
          std::chrono::milliseconds length = 0ms) {
  // The guard has to go back to end_tool_call unchanged, since it tells which counters to lower.
  // With the default length the call starts and ends at the same instant, so a following advance
  // is exactly the gap.
  ActivityGuard g = p.count_call(tool, std::string(tool) + " описание", os::WindowHandle{});
  clock.advance(length);
  p.end_tool_call(g);
}

TEST_F(PresenceTest, SnapshotThroughTheStatesOfATurn) {
  struct Case {
    const char* name;
    // The snapshot is taken at the instant the steps leave the clock at, so the last advance sets
    // the age being tested. A want of {} is the hidden, empty snapshot.
    std::function<void(Presence&, os::ManualClock&)> steps;
    PresenceSnapshot want;
  } cases[] = {
      {"nothing ever happened", [](Presence&, os::ManualClock&) {}, {}},
      {"a call runs",
       [](Presence& p, os::ManualClock&) { p.count_call("click", "Клик: «OK»", os::WindowHandle{}); },
       {tr("ИИ управляет компьютером"), "busy", true, "Клик: «OK»"}},
      {"two overlapping calls show the later one, also after the first ended",
       [](Presence& p, os::ManualClock&) {
         // The second guard is dropped, so that call keeps running. Ending the first lowers the
         // count from 2 to 1 and must not bring its description back.
         ActivityGuard first = p.count_call("screen", "Смотрит на экран", os::WindowHandle{});
         p.count_call("click", "Клик", os::WindowHandle{});
         p.end_tool_call(first);
       },
       {tr("ИИ управляет компьютером"), "busy", true, "Клик"}},
      {"thinking 10 s after a call, seconds truncated",
       [](Presence& p, os::ManualClock& c) {
         call(p, c, "screen");
         c.advance(10900ms);
       },
       {thinking(10), "think", true, think_detail()}},
      {"idle 30 s after the only call",
       [](Presence& p, os::ManualClock& c) {
         call(p, c, "screen");
         // With no gaps recorded the window is 30 s, and its end is exclusive: at exactly 30 s the
         // pill is already hidden.
         c.advance(30s);
       },
       {}},
      {"after gaps of 8, 12 and 40 s the window is 60 s",
       [](Presence& p, os::ManualClock& c) {
         // Each call has zero length, so the recorded gaps are exactly 8, 12 and 40 s. They widen
         // the window from 30 s to 60 s, and 59 s still counts as thinking.
         for (auto gap : {8s, 12s, 40s}) {
           call(p, c, "screen");
           c.advance(gap);
         }
         call(p, c, "screen");
         c.advance(59s);
       },
       {thinking(59), "think", true, think_detail()}},
      {"a question waits for the answer",
       [](Presence& p, os::ManualClock& c) {
         call(p, c, "screen");
         p.note_user_notice(true, "Какой файл?");
         // One second inside the 1800 s limit of the notice, and far beyond any thinking window,
         // so only the notice can be what shows.
         c.advance(1799s);
       },
       {tr("ИИ ждёт вашего ответа"), "ask", true, "Какой файл?"}},
      {"a result of 10 minutes ago",
       [](Presence& p, os::ManualClock& c) {
         p.note_user_notice(false, "Файл сохранён");
         c.advance(600s);
       },
       {tr("ИИ закончил"), "done", true, "Файл сохранён"}},
      {"a result after 1800 s is no longer shown",
       [](Presence& p, os::ManualClock& c) {
         p.note_user_notice(false, "Файл сохранён");
         c.advance(1800s);
       },
       {}},
      {"a new call clears the notice",
       [](Presence& p, os::ManualClock& c) {
         p.note_user_notice(true, "Какой файл?");
         // The call has ended at the same clock reading, so thinking starts at 0 s in place of the
         // question.
         call(p, c, "screen");
       },
       {thinking(0), "think", true, think_detail()}},
      {"a takeover notice of kind 1 shows over a running call",
       [](Presence& p, os::ManualClock& c) {
         p.count_call("click", "Клик", os::WindowHandle{});
         // The detail becomes the tool name given here, not the description of the running call.
         // The notice hides that call without ending it, so the call returns once the 3 s are
         // over.
         p.note_takeover("click", 1);
         c.advance(2900ms);
       },
       {tr("ИИ нужна мышь, перехват выключен"), "stop", true, "click"}},
      {"and after 3 s the call shows again",
       [](Presence& p, os::ManualClock& c) {
         p.count_call("click", "Клик", os::WindowHandle{});
         p.note_takeover("click", 1);
         c.advance(3s);
       },
       {tr("ИИ управляет компьютером"), "busy", true, "Клик"}},
      {"a takeover of kind 0",
       [](Presence& p, os::ManualClock&) { p.note_takeover("type_text", 0); },
       {tr("ИИ ненадолго взял мышь и фокус"), "think", true, "type_text"}},
      {"stopped with calls forgotten",
       [](Presence& p, os::ManualClock&) {
         p.count_call("drag", "Перетаскивает", os::WindowHandle{});
         // The stop is shown even though the drag was never ended, and the detail turns into the
         // instruction for resuming.
         p.mark_stopped();
       },
       {tr("Остановлено (Ctrl+Esc)"), "stop", true, tr("Продолжить — щёлкните по этой плашке")}},
      {"a voice command comes before the stop",
       [](Presence& p, os::ManualClock&) {
         p.mark_stopped();
         p.set_voice_state("listen", "Notepad, F13");
       },
       {tr("Слушаю"), "listen", true, "Notepad, F13"}},
      {"transcribing",
       [](Presence& p, os::ManualClock& c) {
         p.set_voice_state("transcribe", "");
         // Transcribing has no short limit like the 6 s of an error: it still shows after 1000 s.
         c.advance(1000s);
       },
       {tr("Распознаю речь…"), "transcribe", true, ""}},
      {"sent text thinks with the seconds since it was sent",
       [](Presence& p, os::ManualClock& c) {
         p.set_voice_state("sent", "открой блокнот");
         // The seconds count from the moment the text was sent, as no call has ended yet, and the
         // text takes the place of the usual waiting detail.
         c.advance(5s);
       },
       {thinking(5), "think", true, "открой блокнот"}},
      {"sent text 100 s ago is not shown",
       [](Presence& p, os::ManualClock& c) {
         p.set_voice_state("sent", "открой блокнот");
         c.advance(100s);
       },
       {}},
      {"sent text while a call runs is not shown",
       [](Presence& p, os::ManualClock&) {
         p.set_voice_state("sent", "открой блокнот");
         p.count_call("screen", "Смотрит на экран", os::WindowHandle{});
         // Sent once before the call and once during it: neither order may cover the running call.
         p.set_voice_state("sent", "ещё");
       },
       {tr("ИИ управляет компьютером"), "busy", true, "Смотрит на экран"}},
      {"a voice error shows for 6 s",
       [](Presence& p, os::ManualClock& c) {
         p.set_voice_state("error", "нет микрофона");
         // The limit is exclusive as well: 5 s still shows the error, and 6 s in the next case
         // hides it.
         c.advance(5s);
       },
       {tr("Голос: не получилось"), "error", true, "нет микрофона"}},
      {"and not after",
       [](Presence& p, os::ManualClock& c) {
         p.set_voice_state("error", "нет микрофона");
         c.advance(6s);
       },
       {}},
      {"idle clears the voice state",
       [](Presence& p, os::ManualClock&) {
         p.set_voice_state("listen", "x");
         p.set_voice_state("idle", "");
       },
       {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own clock and record, so neither time nor state carries over. This clock
    // replaces the one of the fixture for the loop body, which is why the steps receive it as an
    // argument.
    os::ManualClock clock;
    os::ScopedClock scoped(clock);
    Presence p(true);
    c.steps(p, clock);
    EXPECT_EQ(p.snapshot(), c.want) << c.name;
  }
}

TEST_F(PresenceTest, ThinkingWindow) {
  struct Case {
    std::vector<double> gaps;
    double want;
  } cases[] = {{{}, 30}, {{20}, 31}, {{8, 12, 40}, 60}, {{5}, 30}, {{-4}, 30}, {{39.5}, 60}, {{25}, 38.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(thinking_window(c.gaps), c.want) << c.gaps.size();
}

TEST_F(PresenceTest, WhatEachCallCounts) {
  // Counted raises active_calls alone, Acting raises actions_in_flight too, and Untracked touches
  // neither. A tool name that is not known is Counted, and a pause or a record that is not live
  // makes even an ordinary tool Untracked.
  struct Case {
    std::string tool;
    bool paused;
    bool live;
    ActivityGuard guard;
    std::uint32_t running;
    std::int32_t acting;
  } cases[] = {
      {"screen", false, true, ActivityGuard::Counted, 1, 0},
      {"menu", false, true, ActivityGuard::Counted, 1, 0},
      {"do", false, true, ActivityGuard::Counted, 1, 0},
      {"no_such_tool", false, true, ActivityGuard::Counted, 1, 0},
      {"click", false, true, ActivityGuard::Acting, 1, 1},
      {"open", false, true, ActivityGuard::Acting, 1, 1},
      {"highlight", false, true, ActivityGuard::Acting, 1, 1},
      {"activate_window", false, true, ActivityGuard::Acting, 1, 1},
      {"status", false, true, ActivityGuard::Untracked, 0, 0},
      {"notify_user", false, true, ActivityGuard::Untracked, 0, 0},
      {"show_answer", false, true, ActivityGuard::Untracked, 0, 0},
      {"clear_highlight", false, true, ActivityGuard::Untracked, 0, 0},
      {"click", true, true, ActivityGuard::Untracked, 0, 0},
      {"screen", false, false, ActivityGuard::Untracked, 0, 0},
  };
  for (const auto& c : cases) {
    Presence p(c.live);
    // Has to come before begin_tool_call, which decides on the guard while the flag is set.
    set_pause_flag(c.paused);
    ActivityGuard guard = begin_tool_call(p, c.tool, Json{{"query", "Сохранить"}});
    EXPECT_EQ(guard, c.guard) << c.tool;
    // Returns a copy, so the record during the call can be checked apart from the one after it.
    PresenceState during = p.with_state([](const PresenceState& s) { return s; });
    EXPECT_EQ(during.active_calls, c.running) << c.tool;
    EXPECT_EQ(during.actions_in_flight, c.acting) << c.tool;
    EXPECT_EQ(during.call_description.empty(), c.running == 0) << c.tool;
    p.end_tool_call(guard);
    PresenceState after = p.with_state([](const PresenceState& s) { return s; });
    EXPECT_EQ(after.active_calls, 0u) << c.tool;
    EXPECT_EQ(after.actions_in_flight, 0) << c.tool;
    // Only a tracked call leaves an end time. An untracked one therefore starts no thinking time.
    EXPECT_EQ(after.last_call_end.has_value(), c.running != 0) << c.tool;
  }
}

TEST_F(PresenceTest, GapsAndTurns) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> pauses;  // between calls
    bool notice_before_last;
    // Expected gaps in seconds, oldest first. At most six are kept, and a gap of 60 s or more is
    // left out although it still starts a new turn.
    std::vector<double> gaps;
    bool last_is_new_turn;
  } cases[] = {
      {"a gap under a minute is kept", {59900ms}, false, {59.9}, true},
      {"a gap of exactly 60 s is not", {60000ms}, false, {}, true},
      {"exactly 15 s is the same turn", {15000ms}, false, {15.0}, false},
      {"15.1 s starts a new turn", {15100ms}, false, {15.1}, true},
      // notify_user also ends the thinking time, so no gap is kept.
      {"a notice starts a new turn", {2000ms}, true, {}, true},
      {"the seventh gap pushes out the oldest",
       {1000ms, 2000ms, 3000ms, 4000ms, 5000ms, 6000ms, 7000ms},
       false,
       {2, 3, 4, 5, 6, 7},
       false},
  };
  for (const Case& c : cases) {
    Presence p(true);
    // Different handles reveal which call opened the current turn: turn_window keeps the handle of
    // that call, and the nested calls use a third one that must never appear.
    os::WindowHandle first{0x100}, later{0x200};
    p.end_tool_call(p.count_call("screen", "a", first));
    for (std::size_t i = 0; i < c.pauses.size(); ++i) {
      clock_.advance(c.pauses[i]);
      // The notice goes between the pause and the call. It clears the end of the previous call, so
      // the 2 s cannot be measured as a gap.
      if (c.notice_before_last && i + 1 == c.pauses.size()) p.note_user_notice(false, "готово");
      ActivityGuard outer = p.count_call("screen", "b", later);
      // A call that starts while another runs adds no gap and starts no turn.
      p.end_tool_call(p.count_call("windows", "c", os::WindowHandle{0x300}));
      clock_.advance(0ms);
      // The outer call ends at the same clock reading it began at, so the next pause is exactly
      // the next gap.
      p.end_tool_call(outer);
    }
    PresenceState s = p.with_state([](const PresenceState& st) { return st; });
    ASSERT_EQ(s.think_gaps.size(), c.gaps.size()) << c.name;
    for (std::size_t i = 0; i < c.gaps.size(); ++i) EXPECT_NEAR(s.think_gaps[i], c.gaps[i], 1e-9) << c.name;
    // If no pause opened a turn, the handle of the very first call is still there.
    EXPECT_EQ(s.turn_window, c.last_is_new_turn ? later : first) << c.name;
  }
}

TEST_F(PresenceTest, CountsPairUpAndNeverGoBelowZero) {
  Presence p(true);
  ActivityGuard running = p.count_call("drag", "Перетаскивает", os::WindowHandle{});
  p.mark_stopped();
  // The stop forgot the call; its end neither wraps the count nor loses the action's pairing.
  p.end_tool_call(running);
  PresenceState s = p.with_state([](const PresenceState& st) { return st; });
  EXPECT_EQ(s.active_calls, 0u);
  EXPECT_EQ(s.actions_in_flight, 0);
  // An end without a begin shows how the counters differ: active_calls is unsigned and stays at 0,
  // while actions_in_flight is signed and drops to -1. The stop above therefore must have left the
  // action counted at 1 for its late end to bring it to 0.
  p.end_tool_call(ActivityGuard::Acting);
  EXPECT_EQ(p.with_state([](const PresenceState& st) { return st.actions_in_flight; }), -1);
  EXPECT_EQ(p.with_state([](const PresenceState& st) { return st.active_calls; }), 0u);
}

TEST_F(PresenceTest, ResumeClearsTheStopAndBothFlags) {
  Presence p(true);
  p.mark_stopped();
  set_emergency_stop(true);
  set_pause_flag(true);
  // The stop is kept in the record and the two flags outside it. All three are raised first, so a
  // resume that missed one would fail here.
  resume_after_stop(p);
  EXPECT_FALSE(p.with_state([](const PresenceState& s) { return s.stopped; }));
  EXPECT_FALSE(emergency_stopped());
  EXPECT_FALSE(is_paused());
}

TEST_F(PresenceTest, NoticesAndVoiceClearEachOther) {
  Presence p(true);
  // Set by hand through the mutable form of with_state, to see that the later steps disarm it.
  p.with_state([](PresenceState& s) { s.hover_armed = true; });
  p.set_voice_state("sent", "привет");
  call(p, clock_, "screen");
  p.note_user_notice(true, "Какой?");
  PresenceState s = p.with_state([](const PresenceState& st) { return st; });
  EXPECT_FALSE(s.voice_state.has_value());
  EXPECT_FALSE(s.hover_armed);
  // The notice ends the thinking time, otherwise the pill could go back to counting seconds since
  // the call.
  EXPECT_FALSE(s.last_call_end.has_value());
  ASSERT_TRUE(s.ask_notice.has_value());
  // A result replaces an open question, so the two notices are never both set here.
  p.note_user_notice(false, "Готово");
  s = p.with_state([](const PresenceState& st) { return st; });
  EXPECT_FALSE(s.ask_notice.has_value());
  ASSERT_TRUE(s.done_notice.has_value());
  p.set_voice_state("sent", "дальше");
  s = p.with_state([](const PresenceState& st) { return st; });
  EXPECT_FALSE(s.done_notice.has_value());
  // A record that is not live ignores voice states altogether.
  Presence off(false);
  off.set_voice_state("listen", "x");
  EXPECT_FALSE(off.with_state([](const PresenceState& st) { return st.voice_state.has_value(); }));
}

}  // namespace
}  // namespace talvoro::presence
