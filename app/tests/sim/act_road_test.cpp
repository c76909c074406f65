#include "act/road.h"

#include "../../../engine/tests/temp_folder.h"
#include "act_fixture.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "os/env.h"
#include "os/sim/system.h"
#include "presence/presence.h"
#include "targets/guards.h"

namespace talvoro::act::testing {
namespace {

// The user's editor in front, the target window behind it.
class RoadTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    target = add_app("Target", "target.exe", {100, 100, 700, 500});
    front = add_app("Front", "front.exe", {800, 100, 1400, 600});
    add(root(front), kButton, "Ok", {810, 110, 860, 140});
    focus(front);
    os::sim::desktop().set_cursor({960, 540});
  }
  // The takeover notice of the process's presence record; none while the pill does not run.
  std::optional<presence::TakeoverNotice> notice() {
    if (!presence::presence_live()) return std::nullopt;
    return presence::presence_record().with_state(
        [](presence::PresenceState& s) { return s.takeover_notice; });
  }
  void forget_notice() {
    if (presence::presence_live())
      presence::presence_record().with_state([](presence::PresenceState& s) { s.takeover_notice.reset(); });
  }
  void settings(const std::string& bytes) {
    std::filesystem::create_directories(appdata.data());
    std::ofstream(appdata.data() / "settings.json", std::ios::binary) << bytes;
  }
  bool transparent(WindowHandle w) {
    auto win = os::sim::desktop().window(os::WindowHandle(w));
    return (win->ex_style & os::ex_style::kLayered) && win->layered && win->layered->alpha == 0;
  }
  std::optional<std::uint64_t> pending_change_seq() {
    std::lock_guard lock(engine().context.pending_lock);
    if (!engine().context.pending || !engine().context.pending->at) return std::nullopt;
    return engine().context.pending->change_seq;
  }

  talvoro::testing::TempAppData appdata;
  WindowHandle target = 0, front = 0;
};

TEST_F(RoadTest, EveryRoadRunsTheRightClosuresAndPutsEverythingBack) {
  struct Case {
    const char* what;
    bool elevated = false;
    std::optional<StepOutcome> background;  // none: no background road
    bool takeover = true;
    bool bring_forward = true;
    bool allow_hidden = false;
    bool target_in_front = false;
    std::optional<StepOutcome> real_failure;
    // Expected:
    bool background_ran = false;
    bool real_ran = false;
    std::string answer;  // the note, or "Failed(…)"
    std::optional<int> notice;
    bool hidden_during_input = false;
    WindowHandle* front_during_input = nullptr;
  };
  auto taken = [](const char* why) {
    return i18n::tr("(мышь/фокус взяты на миг: {why_fg})", {{"why_fg", why}});
  };
  const std::string admin =
      "Failed(ToolError: cannot клик 1.1: the window's program runs as administrator and Talvoro does not: "
      "Windows drops every click and key Talvoro sends it. Ask the user to do this step, or to switch on "
      "«Права "
      "администратора» in Talvoro's settings (Поведение) and try again)";
  const Case cases[] = {
      {"elevated", true, StepOutcome::done("нажато"), true, true, false, false, std::nullopt, false, false,
       admin},
      {"background done", false, StepOutcome::done("нажато (клик сообщением)"), true, true, false, false,
       std::nullopt, true, false, i18n::tr("(в фоне: {v1})", {{"v1", "нажато (клик сообщением)"}})},
      {"background failed", false, StepOutcome::failed("LookupError: 1.1 gone"), true, true, false, false,
       std::nullopt, true, false, "Failed(LookupError: 1.1 gone)"},
      {"background needs focus, visible takeover", false, StepOutcome::needs_focus("нужна настоящая мышь"),
       true, true, false, false, std::nullopt, true, true, taken("нужна настоящая мышь"), 0, false, &target},
      {"background needs focus, hidden takeover", false, StepOutcome::needs_focus("the field is in the back"),
       true, true, true, false, std::nullopt, true, true,
       i18n::tr("(фокус взят на миг, окно не показано: {why_fg})", {{"why_fg", "the field is in the back"}}),
       0, true, &target},
      {"takeover off", false, StepOutcome::needs_focus("нужна настоящая мышь"), false, true, false, false,
       std::nullopt, true, false,
       "Failed(ToolError: cannot do this in the background (нужна настоящая мышь); taking over the user's "
       "mouse "
       "and focus is switched off in talvoro settings. Ask the user to allow it or to do this step.)",
       1},
      {"no background road, takeover off", false, std::nullopt, false, true, false, false, std::nullopt,
       false, false,
       "Failed(ToolError: cannot do this in the background (click by x,y needs the real mouse); taking over "
       "the "
       "user's mouse and focus is switched off in talvoro settings. Ask the user to allow it or to do this "
       "step.)",
       1},
      {"hover: nothing brought forward", false, std::nullopt, true, false, false, false, std::nullopt, false,
       true, taken("click by x,y needs the real mouse"), 0, false, &front},
      {"target already in front", false, std::nullopt, true, true, true, true, std::nullopt, false, true,
       taken("click by x,y needs the real mouse"), 0, false, &target},
      {"real input needs focus", false, std::nullopt, true, true, false, false,
       StepOutcome::needs_focus("the keys went nowhere"), false, true,
       "Failed(NeedsFocus: the keys went nowhere)", 0},
      {"real input refused by the guard", false, std::nullopt, true, true, false, false,
       StepOutcome::failed("Aborted: failsafe"), false, true, "Failed(Aborted: failsafe)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    focus(c.target_in_front ? target : front);
    os::sim::desktop().set_cursor({960, 540});
    os::sim::set_process_token_elevation(os::sim::desktop().window(os::WindowHandle(target))->pid,
                                         c.elevated ? std::optional<std::uint32_t>(1) : std::nullopt);
    settings(c.takeover ? "{}" : R"({"allow_takeover": false})");
    forget_notice();
    bool background_ran = false, real_ran = false, hidden_attempt = false, hidden = false;
    map::WindowHandle in_front = 0;
    RoadRequest r;
    r.observe = true;
    if (c.background)
      r.background = [&, answer = *c.background] {
        background_ran = true;
        hidden_attempt = transparent(target);
        return answer;
      };
    r.real_input = [&]() -> std::optional<StepOutcome> {
      real_ran = true;
      hidden = transparent(target);
      in_front = engine().ports.foreground_top_window();
      os::sim::desktop().set_cursor({300, 300});
      return c.real_failure;
    };
    r.target = target;
    r.what = "клик 1.1";
    r.why = "click by x,y needs the real mouse";
    r.bring_forward = c.bring_forward;
    r.allow_hidden = c.allow_hidden;
    auto done = run_action(engine(), std::move(r));
    EXPECT_EQ(done ? done->note : "Failed(" + done.error().text + ")", c.answer);
    EXPECT_EQ(background_ran, c.background_ran);
    EXPECT_EQ(real_ran, c.real_ran);
    if (c.real_ran) {
      EXPECT_EQ(hidden, c.hidden_during_input);
    }
    if (c.background_ran && !c.real_ran) {
      EXPECT_TRUE(hidden_attempt);  // a background attempt on a window behind
    }
    if (c.front_during_input) {
      EXPECT_EQ(in_front, *c.front_during_input);
    }
    if (presence::presence_live()) {
      auto n = notice();
      EXPECT_EQ(n ? std::optional<int>(n->kind) : std::nullopt, c.notice);
      if (n) {
        EXPECT_EQ(n->text, "клик 1.1");
      }
    }
    // Everything is given back on every road.
    EXPECT_EQ(engine().ports.foreground_top_window(), c.target_in_front ? target : front);
    EXPECT_FALSE(transparent(target));
    // Hovering leaves the cursor where it went.
    os::Point cursor = c.bring_forward || !c.real_ran ? os::Point{960, 540} : os::Point{300, 300};
    EXPECT_EQ(os::cursor_pos(), cursor);
    EXPECT_EQ(pending_change_seq(), std::nullopt);
  }
}

TEST_F(RoadTest, ATargetThatStaysBehindAndAMinimisedOneThatCameUp) {
  // The window does not come forward: no input, and the cursor stays.
  os::sim::desktop().set_foreground_policy(os::sim::ForegroundPolicy::Refuse);
  bool ran = false;
  RoadRequest r;
  r.real_input = [&]() -> std::optional<StepOutcome> { return ran = true, std::nullopt; };
  r.target = target;
  r.what = "клик 1.1";
  r.why = "click by x,y needs the real mouse";
  auto done = run_action(engine(), std::move(r));
  EXPECT_FALSE(ran);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text,
            "NeedsFocus: " + i18n::tr("Окно не вышло на передний план: {title}", {{"title", "Target"}}));

  // A background attempt that restores a minimised window and pulls it forward.
  os::sim::desktop().set_foreground_policy(os::sim::ForegroundPolicy::Grant);
  os::sim::desktop().with_window(os::WindowHandle(target), [](os::sim::SimWindow& w) { w.minimized = true; });
  RoadRequest b;
  b.background = [&] {
    os::show_window(os::WindowHandle(target), os::ShowCommand::Restore);
    focus(target);
    return StepOutcome::done("focused");
  };
  b.real_input = [] { return std::nullopt; };
  b.target = target;
  b.what = "клик 1.1";
  EXPECT_TRUE(run_action(engine(), std::move(b)));
  EXPECT_TRUE(os::is_iconic(os::WindowHandle(target)));
  EXPECT_EQ(engine().ports.foreground_top_window(), front);
  EXPECT_FALSE(transparent(target));
}

TEST_F(RoadTest, AWindowThatClosedDuringTheCallIsNotBroughtBack) {
  for (bool allow_hidden : {false, true}) {
    os::sim::desktop().with_window(os::WindowHandle(target), [](os::sim::SimWindow& w) { w.visible = true; });
    bool ran = false;
    RoadRequest r;
    // A concurrent Cancel closes the dialog while the background attempt runs.
    r.background = [&] {
      os::sim::desktop().with_window(os::WindowHandle(target),
                                     [](os::sim::SimWindow& w) { w.visible = false; });
      return StepOutcome::needs_focus("the field takes no value");
    };
    r.real_input = [&]() -> std::optional<StepOutcome> { return ran = true, std::nullopt; };
    r.target = target;
    r.what = "ввод текста (3 симв.)";
    r.allow_hidden = allow_hidden;
    auto done = run_action(engine(), std::move(r));
    EXPECT_FALSE(ran) << allow_hidden;
    ASSERT_FALSE(done) << allow_hidden;
    EXPECT_EQ(
        done.error().text,
        "LookupError: the window closed during the call; nothing was sent to it. Read the screen again");
    EXPECT_FALSE(os::is_window_visible(os::WindowHandle(target)));
    EXPECT_EQ(engine().ports.foreground_top_window(), front);
  }
}

TEST_F(RoadTest, UnobservedActionsLeaveTheSettleToTheNextRead) {
  auto act = [&](bool observe) {
    RoadRequest r;
    r.observe = observe;
    r.background = [] { return StepOutcome::done("keys"); };
    r.real_input = [] { return std::nullopt; };
    r.target = target;
    r.what = "клавиши a";
    return run_action(engine(), std::move(r));
  };
  fake().change_seq = 10;
  ASSERT_TRUE(act(false));
  os::SteadyTime first = os::clock().now();
  fake().change_seq = 11;
  clock().advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(act(false));
  EXPECT_EQ(pending_change_seq(), 10u);
  {
    std::lock_guard lock(engine().context.pending_lock);
    EXPECT_GT(*engine().context.pending->at, first);
  }
  ASSERT_TRUE(act(true));
  EXPECT_EQ(pending_change_seq(), std::nullopt);
}

TEST_F(RoadTest, TheSettingsStoreDecidesReadOnlyAndTakeover) {
  struct Case {
    const char* what;
    std::optional<std::string> env;
    std::string file;
    bool read_only;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "", false},
      {"the setting", std::nullopt, R"({"readonly": true})", true},
      // The window, /health and the tray read a file with a byte-order mark as the store does.
      {"a byte-order mark", std::nullopt, "\xEF\xBB\xBF{\"readonly\": true}", true},
      {"not a boolean", std::nullopt, R"({"readonly": "yes"})", false},
      {"TALVORO_READONLY=1", "1", "{}", true},
      {"TALVORO_READONLY=true", "true", "{}", false},
      {"TALVORO_READONLY=1 with a blank", "1 ", R"({"readonly": true})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::ScopedEnvVar env("TALVORO_READONLY", c.env);
    std::filesystem::remove(appdata.data() / "settings.json");
    if (!c.file.empty()) settings(c.file);
    auto refused = check_read_only();
    EXPECT_EQ(refused ? refused->text : "",
              c.read_only ? "PermissionError: talvoro is running read-only (TALVORO_READONLY=1)" : "");
  }
  settings("\xEF\xBB\xBF{\"allow_takeover\": false}");
  RoadRequest r;
  r.real_input = [] { return std::nullopt; };
  r.target = target;
  r.what = "клик 1.1";
  r.why = "click by x,y needs the real mouse";
  auto done = run_action(engine(), std::move(r));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text.starts_with("ToolError: cannot do this in the background"))
      << done.error().text;
}

}  // namespace
}  // namespace talvoro::act::testing
