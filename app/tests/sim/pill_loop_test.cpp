#include "presence/pill_thread.h"

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "base/utf.h"
#include "config/presence_switch.h"
#include "config/switches.h"
#include "os/capture.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "presence/emergency_stop.h"

namespace talvoro::presence {
namespace {

using namespace std::chrono_literals;
using os::hook_message::kLButtonDown;
using os::hook_message::kLButtonUp;
using os::hook_message::kMouseMove;

class PillLoopTest : public ::testing::Test {
 protected:
  PillLoopTest() {
    set_pause_flag(false);
    set_emergency_stop(false);
    os::sim::SimScene scene;
    scene.screen.work_area = os::Rect{0, 0, 1920, 1040};
    scene.cursor = {100, 100};
    os::sim::desktop().load(scene);
    app_ = add_app("Report.docx - Word", "winword.exe");
    os::sim::desktop().set_foreground(app_);
    os::sim::release_all_keys();
    clear_left_button_released();
  }
  ~PillLoopTest() override {
    loop_.reset();
    os::sim::release_all_keys();
    os::sim::desktop().reset();
    set_pause_flag(false);
    set_emergency_stop(false);
  }

  os::WindowHandle add_app(const std::string& title, const std::string& exe) {
    static os::ProcessId next_pid = 4100;
    os::ProcessId pid = ++next_pid;
    os::sim::desktop().add_process({pid, utf8_to_utf16("C:\\Apps\\" + exe)});
    os::sim::SimWindow w;
    w.title = utf8_to_utf16(title);
    w.pid = pid;
    w.rect = {200, 100, 1400, 900};
    return os::sim::desktop().add_window(w);
  }

  void start() { loop_.emplace(presence_, channel_.first); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) clock_.advance(loop_->frame());
  }
  std::vector<std::pair<std::int32_t, bool>> requests() {
    std::vector<std::pair<std::int32_t, bool>> out;
    while (auto r = channel_.second.try_recv()) out.emplace_back(r->hook_id, r->on);
    return out;
  }
  std::optional<os::sim::SimWindow> pill() {
    if (!loop_->window()) return std::nullopt;
    return os::sim::desktop().window(loop_->window()->hwnd());
  }
  os::Point pill_corner() {
    auto w = pill();
    return w ? os::Point{w->rect.left, w->rect.top} : os::Point{-1, -1};
  }
  void mouse(std::uint32_t message, os::Point p, bool injected = false) {
    os::sim::feed_mouse(message, p, injected);
  }
  std::string saved_settings() { return testing::read_bytes(app_data_.data() / "settings.json"); }

  testing::TempAppData app_data_;
  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
  Presence presence_{true};
  std::pair<HookSender, uia::Receiver<HookRequest>> channel_ = uia::make_channel<HookRequest>();
  os::WindowHandle app_;
  std::optional<PillLoop> loop_;
};

// The colour of one pixel of the captured desktop.
std::uint32_t captured_pixel(os::Point p) {
  auto source = os::make_desktop_frame_source();
  auto size = source->open();
  EXPECT_TRUE(size.has_value());
  auto image = std::get<os::AcquireImage>(source->acquire(0ms));
  const std::uint8_t* px =
      image.bytes + static_cast<std::size_t>(p.y) * image.pitch + static_cast<std::size_t>(p.x) * 4;
  return std::uint32_t(px[0]) | std::uint32_t(px[1]) << 8 | std::uint32_t(px[2]) << 16;
}

TEST(PillGeometry, AtTheSystemDpi) {
  struct Case {
    std::uint32_t dpi;
    PillGeometry want;
  } cases[] = {{96, {1.0f, 340, 64, 82}}, {144, {1.5f, 510, 96, 123}}, {0, {1.0f, 340, 64, 82}}};
  for (const Case& c : cases) {
    PillGeometry g = pill_geometry(c.dpi);
    EXPECT_EQ(g.scale, c.want.scale) << c.dpi;
    EXPECT_EQ(g.width, c.want.width) << c.dpi;
    EXPECT_EQ(g.height, c.want.height) << c.dpi;
    EXPECT_EQ(g.bottom_margin, c.want.bottom_margin) << c.dpi;
  }
}

TEST(PillPosition, SavedPlaceOrTheBottomOfTheWorkArea) {
  struct Case {
    const char* settings;
    std::uint32_t dpi;
    os::Point want;
  } cases[] = {
      {R"({})", 96, {790, 958}},
      {R"({})", 144, {705, 1040 - 27 - 96}},
      {R"({"indicator_pos": [-5000, 20]})", 96, {0, 20}},
      {R"({"indicator_pos": [5000, 5000]})", 96, {1920 - 340, 1080 - 64}},
      {R"({"indicator_pos": [100.5, 20]})", 96, {790, 958}},
      {R"({"indicator_pos": ["100", 20]})", 96, {790, 958}},
      {R"({"indicator_pos": [100]})", 96, {790, 958}},
      {R"({"indicator_pos": {"x": 1, "y": 2}})", 96, {790, 958}},
      {R"({"indicator_pos": [300, 400, 9]})", 96, {300, 400}},
      // Taken as 32-bit values: 2^32 + 300 is 300.
      {R"({"indicator_pos": [4294967596, 400]})", 96, {300, 400}},
  };
  for (const Case& c : cases) {
    os::Point p = pill_position(parse_settings(c.settings), pill_geometry(c.dpi), {0, 0, 1920, 1080},
                                {0, 0, 1920, 1040});
    EXPECT_EQ(p, c.want) << c.settings << " at " << c.dpi;
  }
}

TEST_F(PillLoopTest, ACallShowsThePillOutOfTheCaptureUnlessSharingIsOn) {
  for (bool shared : {false, true}) {
    testing::write_bytes(app_data_.data() / "settings.json",
                         shared ? R"({"share_overlays": true})" : R"({"share_overlays": "true"})");
    const std::uint32_t before = captured_pixel({960, 990});
    start();
    frames(1);
    EXPECT_FALSE(loop_->window().has_value()) << "idle: no window";
    ActivityGuard call = presence_.count_call("click", "Клик: «Сохранить»", app_);
    frames(1);
    auto w = pill();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->class_name, u"talvoro_indicator");
    EXPECT_EQ(w->title, u"Talvoro: агент работает");
    EXPECT_EQ(w->ex_style, kLayeredExStyle);
    EXPECT_EQ(w->rect, (os::Rect{790, 958, 1130, 1022}));
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->display_affinity, shared ? os::kWdaNone : os::kWdaExcludeFromCapture);
    ASSERT_TRUE(w->layered_picture.has_value());
    EXPECT_EQ(w->layered_picture->alpha, 63);  // a quarter of the way in
    frames(20);
    EXPECT_EQ(pill()->layered_picture->alpha, 254);
    EXPECT_EQ(pill()->layered_picture->width, 340);
    EXPECT_EQ(os::sim::desktop().z_order().front(), loop_->window()->hwnd());
    EXPECT_EQ(captured_pixel({960, 990}) != before, shared) << shared;
    EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{13, true}}));
    presence_.end_tool_call(call);
    presence_.with_state([](PresenceState& s) { s.last_call_end.reset(); });
    frames(12);
    EXPECT_TRUE(loop_->window().has_value()) << "still fading";
    frames(1);
    EXPECT_FALSE(loop_->window().has_value()) << "faded out and gone";
    EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{13, false}}));
    loop_.reset();
  }
}

TEST_F(PillLoopTest, TheKeyboardHookFollowsTheWordAndTheSetting) {
  struct Case {
    const char* settings;
    std::function<void(Presence&)> state;
    std::vector<std::pair<std::int32_t, bool>> want;
  } cases[] = {
      {"{}", [](Presence& p) { p.count_call("screen", "x", {}); }, {{13, true}}},
      {"{}", [](Presence& p) { p.end_tool_call(p.count_call("screen", "x", {})); }, {{13, true}}},
      {R"({"hotkey": false})", [](Presence& p) { p.count_call("screen", "x", {}); }, {}},
      {"{}", [](Presence& p) { p.note_user_notice(true, "?"); }, {}},
      {"{}", [](Presence& p) { p.note_user_notice(false, "ok"); }, {}},
      {"{}", [](Presence& p) { p.mark_stopped(); }, {{14, true}}},
  };
  for (const Case& c : cases) {
    testing::write_bytes(app_data_.data() / "settings.json", c.settings);
    Presence presence(true);
    c.state(presence);
    PillLoop loop(presence, channel_.first);
    clock_.advance(loop.frame());
    EXPECT_EQ(requests(), c.want) << c.settings;
  }
}

TEST_F(PillLoopTest, ABlockedApplicationInFrontHidesThePillAndDisarmsCtrlEsc) {
  start();
  presence_.count_call("screen", "Смотрит на экран", {});
  frames(20);
  ASSERT_TRUE(loop_->window().has_value());
  requests();
  os::WindowHandle game = add_app("Escape from Tarkov", "EscapeFromTarkov.exe");
  os::sim::desktop().set_foreground(game);
  frames(9);  // the next check comes within 0.25 s
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{13, false}}));
  frames(13);
  EXPECT_FALSE(loop_->window().has_value());
  os::sim::desktop().set_foreground(app_);
  frames(10);
  EXPECT_TRUE(loop_->window().has_value());
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{13, true}}));
}

TEST_F(PillLoopTest, APressIsAClickOrADragAndThePlaceOutlivesTheLoop) {
  struct Case {
    os::Point move;
    bool dismissed;
  } cases[] = {{{3, 1}, true}, {{4, 1}, false}, {{-40, -300}, false}};
  for (const Case& c : cases) {
    testing::write_bytes(app_data_.data() / "settings.json", R"({"block": ["game.exe"], "readonly": true})");
    presence_.note_user_notice(true, "Какой файл?");
    start();
    frames(20);
    os::Point corner = pill_corner();
    ASSERT_EQ(corner, (os::Point{790, 958}));
    os::Point at{corner.x + 50, corner.y + 20};
    mouse(kMouseMove, at);
    frames(1);
    EXPECT_FALSE(pill()->ex_style & os::ex_style::kTransparent) << "clickable while pointed at";
    mouse(kLButtonDown, at);
    frames(1);
    os::Point to{at.x + c.move.x, at.y + c.move.y};
    mouse(kMouseMove, to);
    frames(1);
    EXPECT_EQ(pill_corner(), (os::Point{corner.x + c.move.x, corner.y + c.move.y}));
    mouse(kLButtonUp, to);
    frames(1);
    const bool asked = presence_.with_state([](const PresenceState& s) { return s.ask_notice.has_value(); });
    EXPECT_EQ(!asked, c.dismissed) << c.move.x;
    const os::Point moved{corner.x + c.move.x, corner.y + c.move.y};
    // Saved through the settings store: the other keys stay, the new one goes last.
    EXPECT_EQ(saved_settings(),
              "{\n  \"block\": [\n    \"game.exe\"\n  ],\n  \"readonly\": true,\n  "
              "\"indicator_pos\": [\n    " +
                  std::to_string(moved.x) + ",\n    " + std::to_string(moved.y) + "\n  ]\n}");
    EXPECT_FALSE(std::filesystem::exists(app_data_.data() / "settings.json.tmp"));
    // A restart: a new loop puts the pill where it was left.
    loop_.reset();
    presence_.note_user_notice(true, "Ещё вопрос");
    start();
    frames(1);
    EXPECT_EQ(pill_corner(), moved);
    loop_.reset();
    mouse(kMouseMove, {100, 100});
    presence_.with_state([](PresenceState& s) { s = PresenceState{}; });
  }
}

TEST_F(PillLoopTest, WhileTheAgentActsThePillIgnoresTheMouse) {
  start();
  presence_.note_user_notice(true, "Какой файл?");
  frames(20);
  ActivityGuard click = presence_.count_call("click", "Клик", app_);
  presence_.note_user_notice(true, "Какой файл?");  // stays while the click runs
  os::Point at{900, 980};
  mouse(kMouseMove, at);
  mouse(kLButtonDown, at);
  frames(2);
  mouse(kMouseMove, {at.x + 30, at.y});
  frames(2);
  EXPECT_EQ(pill_corner(), (os::Point{790, 958})) << "no drag";
  EXPECT_TRUE(pill()->ex_style & os::ex_style::kTransparent);
  mouse(kLButtonUp, {at.x + 30, at.y});
  presence_.end_tool_call(click);
  frames(2);
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.ask_notice.has_value(); }));
}

TEST_F(PillLoopTest, HoverDismissesANoticeOnlyAfterThePointerWasAway) {
  start();
  os::Point inside{900, 980};
  mouse(kMouseMove, inside);
  presence_.note_user_notice(false, "Готово");
  frames(30);
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.done_notice.has_value(); }))
      << "a notice that appears under a resting pointer stays";
  mouse(kMouseMove, {100, 100});
  frames(1);
  mouse(kMouseMove, inside);
  frames(11);  // 0.33 s
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.done_notice.has_value(); }));
  frames(2);
  EXPECT_FALSE(presence_.with_state([](const PresenceState& s) { return s.done_notice.has_value(); }));
}

TEST_F(PillLoopTest, OnlyAPhysicalClickOnTheStoppedPillResumes) {
  start();
  presence_.count_call("drag", "Перетаскивает", app_);
  frames(5);
  presence_.mark_stopped();
  set_pause_flag(true);
  set_emergency_stop(true);
  frames(20);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{13, true}, {13, false}, {14, true}}));
  os::Point on{900, 980};
  // The mouse hook is not installed in this test: the release is handed to its procedure.
  mouse(kMouseMove, on);
  left_release_hook(os::kHcAction, kLButtonUp, os::MouseHookEvent{on, 0, os::kLlmhfInjected});
  frames(2);
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.stopped; }));
  left_release_hook(os::kHcAction, kLButtonUp, os::MouseHookEvent{{100, 100}, 0, 0});
  mouse(kMouseMove, {100, 100});
  frames(2);
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.stopped; }))
      << "a release elsewhere";
  mouse(kMouseMove, on);
  left_release_hook(os::kHcAction, kLButtonUp, os::MouseHookEvent{on, 0, 0});
  frames(1);
  EXPECT_FALSE(presence_.with_state([](const PresenceState& s) { return s.stopped; }));
  EXPECT_FALSE(is_paused());
  EXPECT_FALSE(emergency_stopped());
  frames(1);
  EXPECT_EQ(requests(), (std::vector<std::pair<std::int32_t, bool>>{{13, true}, {14, false}}));
}

TEST_F(PillLoopTest, TheChatInFrontEndsNoticesAndThinking) {
  os::WindowHandle chat = add_app("Claude", "claude.exe");
  start();
  presence_.end_tool_call(presence_.count_call("screen", "Смотрит на экран", app_));
  clock_.advance(1s);
  os::sim::desktop().set_foreground(chat);
  frames(40);  // 1.2 s of the chat in front
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.last_call_end.has_value(); }));
  EXPECT_EQ(presence_.with_state([](const PresenceState& s) { return s.chat_window; }), chat);
  frames(75);  // 3 s after the chat came to the front, at the next check
  EXPECT_FALSE(presence_.with_state([](const PresenceState& s) { return s.last_call_end.has_value(); }));
  presence_.note_user_notice(false, "Готово");
  frames(90);
  EXPECT_TRUE(presence_.with_state([](const PresenceState& s) { return s.done_notice.has_value(); }));
  frames(20);
  EXPECT_FALSE(presence_.with_state([](const PresenceState& s) { return s.done_notice.has_value(); }))
      << "a notice 3 s old goes once the chat is in front";
  os::sim::desktop().set_foreground(add_app("Calculator", "calc.exe"));
  frames(10);
  EXPECT_FALSE(presence_.with_state([](const PresenceState& s) { return s.chat_since.has_value(); }));
}

}  // namespace
}  // namespace talvoro::presence
