#include "steps/executor.h"

#include "act_fixture.h"
#include "blocklist/blocklist.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "journal/journal.h"
#include "os/sim/input_journal.h"
#include "presence/presence.h"

namespace talvoro::steps {
namespace {

using act::testing::ActTest;
using act::testing::text_of;
using Json = nlohmann::ordered_json;

class ExecutorTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    set_pause_flag(false);
    mail = add_app("Inbox - Mail", "mail.exe", {0, 0, 800, 600});
    notes = add_app("Notes", "notes.exe", {900, 0, 1500, 600});
    focus(mail);
    blocklist::rebuild_blocklist({});
    os::sim::desktop().set_cursor({960, 540});
    os::sim::clear_input_journal();
  }
  void TearDown() override {
    set_pause_flag(false);
    blocklist::rebuild_blocklist({});
    ActTest::TearDown();
  }
  std::string run(std::string_view action, const char* arguments) {
    return text_of(execute_step(engine(), action, Json::parse(arguments)));
  }
  map::WindowHandle mail = 0, notes = 0;
};

// The wheel notches sent with the real mouse, by their signed delta.
std::vector<std::int32_t> wheel_notches() {
  std::vector<std::int32_t> wheel;
  for (const auto& s : os::sim::journal_of<os::sim::SentInput>())
    if (const auto* m = std::get_if<os::MouseInput>(&s.input); m && m->flags == os::mouse_flag::kWheel)
      wheel.push_back(static_cast<std::int32_t>(m->mouse_data));
  return wheel;
}

// The fixture's clock, and the user stopping the agent (the cursor into the top-left corner) once
// the wheel turned `notches` times.
class StopAfterNotches final : public os::Clock {
 public:
  StopAfterNotches(os::Clock& base, std::size_t notches) : base_(base), notches_(notches) {}
  os::SteadyTime now() const override { return base_.now(); }
  os::WallTime wall_now() const override { return base_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    base_.sleep_for(d);
    if (wheel_notches().size() >= notches_) os::sim::desktop().set_cursor({0, 0});
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, os::SteadyTime deadline,
                  const std::function<bool()>& ready) override {
    return base_.wait_until(lock, cv, deadline, ready);
  }

 private:
  os::Clock& base_;
  std::size_t notches_;
};

constexpr const char* kPaused =
    "Failed(PermissionError: talvoro is paused by the user (a click on the on-screen pill, or Resume in "
    "the Talvoro window, resumes). Wait for the user.)";

TEST_F(ExecutorTest, ThePauseComesFirstAndEveryCallIsCountedOnce) {
  struct Case {
    std::string_view action;
    const char* arguments;
    bool paused;
    std::string expected;
  };
  const Case cases[] = {
      {"click", R"({"count": "many"})", true, kPaused},
      {"tap", "{}", true, kPaused},
      {"highlight", "{}", true,
       "Failed(ValueError: give target (element id[s]), query (text to find), region or x,y)"},
      {"show_answer", R"({"text": 5})", true,
       "Failed(ValueError: show_answer: invalid type: integer `5`, expected a string)"},
      {"tap", "{}", false, "Failed(ValueError: unknown tool tap)"},
      {"Click", "{}", false, "Failed(ValueError: unknown tool Click)"},
      {"type_text", "{}", false, "Failed(ValueError: type_text: missing field `text`)"},
      {"wait", R"({"timeout": "soon"})", false,
       "Failed(ValueError: wait: invalid type: string \"soon\", expected f64)"},
      {"open", R"({"target": "  "})", false, "Failed(ValueError: nothing to open)"},
      {"activate_window", R"({"window": "calendar"})", false,
       "Failed(LookupError: window 'calendar' not found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.arguments);
    auto counts = [] {
      return presence::presence_record().with_state(
          [](presence::PresenceState& s) { return std::make_pair(s.active_calls, s.last_call_end); });
    };
    auto before = counts();
    set_pause_flag(c.paused);
    EXPECT_EQ(run(c.action, c.arguments), c.expected);
    set_pause_flag(false);
    if (presence::presence_live()) {
      auto after = counts();
      EXPECT_EQ(after.first, before.first);
      // While paused nothing is counted; every other call opens and closes its own guard.
      EXPECT_EQ(after.second != before.second, !c.paused) << c.action;
    }
  }
}

TEST_F(ExecutorTest, ActivateWindowAndTheJournalOfItsApplication) {
  journal::Journal& j = journal::journal();
  {
    std::lock_guard lock(j.lock);
    j.unnamed_by_app.clear();
    j.steps_by_app.clear();
    j.last_app.clear();
  }
  EXPECT_EQ(run("activate_window", R"({"window": "Notes", "observe": false})"), "activated w2 \"Notes\"");
  EXPECT_EQ(engine().ports.foreground_top_window(), notes);
  {
    // activate_window is not journaled.
    std::lock_guard lock(j.lock);
    EXPECT_EQ(j.last_app, "");
  }
  std::string observed = run("activate_window", R"({"window": "w1"})");
  EXPECT_TRUE(observed.starts_with("activated w1 \"Inbox - Mail\"\n[seq ")) << observed;

  blocklist::rebuild_blocklist({"notes.exe"});
  // A blocked application's windows are not even listed.
  EXPECT_EQ(run("activate_window", R"({"window": "w2"})"), "Failed(LookupError: window 'w2' not found)");
  blocklist::rebuild_blocklist({});

  os::sim::desktop().set_foreground_policy(os::sim::ForegroundPolicy::Refuse);
  EXPECT_EQ(
      run("activate_window", R"({"window": "Notes"})"),
      "Failed(ToolError: " + i18n::tr("Окно не вышло на передний план: {title}", {{"title", "Notes"}}) + ")");
  os::sim::desktop().set_foreground_policy(os::sim::ForegroundPolicy::Grant);

  // A journaled action that is done counts for the application of the window in front.
  EXPECT_EQ(run("scroll", R"({"amount": 2, "x": 100, "observe": false})"), "scrolled 2");
  std::lock_guard lock(j.lock);
  EXPECT_EQ(j.last_app, "mail.exe");
  EXPECT_EQ(j.steps_by_app["mail.exe"], std::vector<Json>{Json::parse(R"({"scroll": {"amount": 2}})")});
}

TEST_F(ExecutorTest, ScrollAndDragThroughTheExecutor) {
  // x without y: the wheel turns where the cursor is, and no window is brought forward.
  EXPECT_EQ(run("scroll", R"({"x": 100, "observe": false})"), "scrolled -5");
  EXPECT_EQ(wheel_notches(), std::vector<std::int32_t>(5, -120));
  EXPECT_EQ(os::cursor_pos(), (os::Point{960, 540}));

  EXPECT_EQ(run("drag", R"({"x1": 10, "y1": 20, "x2": 110, "y2": 20, "observe": false})"),
            "dragged (10, 20) -> (110, 20)");
  EXPECT_EQ(run("drag", R"({"x1": 10, "y1": 20, "observe": false})"),
            "Failed(ValueError: give either target (element id) or x and y)");
  EXPECT_EQ(run("drag", R"({"from_target": "9.9", "x2": 1, "y2": 1})"),
            "Failed(LookupError: unknown element 9.9)");
}

TEST_F(ExecutorTest, AmountsAndCountsBeyondTheirRange) {
  // An amount beyond 32 bits keeps its direction; the user stops it after three notches.
  for (std::int64_t amount : {std::int64_t{4294967294}, std::int64_t{-4294967294}}) {
    SCOPED_TRACE(amount);
    os::sim::clear_input_journal();
    os::sim::desktop().set_cursor({960, 540});
    StopAfterNotches stop(clock(), 3);
    os::ScopedClock scoped(stop);
    std::string text =
        run("scroll", (R"({"observe": false, "amount": )" + std::to_string(amount) + "}").c_str());
    EXPECT_TRUE(text.starts_with("Failed(Aborted: ")) << text;
    EXPECT_EQ(wheel_notches(), std::vector<std::int32_t>(3, amount > 0 ? 120 : -120));
  }
  os::sim::desktop().set_cursor({960, 540});

  // A count below 1 clicks once.
  for (const char* count : {"0", "-3"}) {
    os::sim::clear_input_journal();
    std::string text = run(
        "click", (std::string(R"({"x": 100, "y": 100, "observe": false, "count": )") + count + "}").c_str());
    EXPECT_TRUE(text.starts_with("clicked  @100,100 (")) << text;
    int downs = 0;
    for (const auto& s : os::sim::journal_of<os::sim::SentInput>())
      if (const auto* m = std::get_if<os::MouseInput>(&s.input); m && (m->flags & 0x2)) ++downs;
    EXPECT_EQ(downs, 1) << count;
  }
}

}  // namespace
}  // namespace talvoro::steps
