// The answer panel thread's loop, pass by pass on the manual clock, over the stand-in desktop:
// its windows, geometry, scrolling, viewer, hiding behind blocked applications, and the input its
// hooks send.

#include "answer/answer_panel.h"

#include <functional>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../font_fixture.h"
#include "answer/panel_drawing.h"
#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "i18n/tr.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "gfx/fonts.h"

namespace talvoro::answer {
namespace {

using namespace std::chrono_literals;
namespace msg = os::hook_message;
using Requests = std::vector<std::pair<std::int32_t, bool>>;

Answer answer_of(std::string text, std::vector<AnswerPicture> pictures = {}, std::string title = "") {
  return Answer{std::move(text), std::move(pictures), std::move(title)};
}

std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

AnswerPicture picture(std::uint32_t w, std::uint32_t h) {
  return AnswerPicture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
}

class AnswerPanelLoopTest : public ::testing::Test {
 protected:
  AnswerPanelLoopTest() {
    os::sim::SimScene scene;
    scene.screen.work_area = os::Rect{0, 0, 1920, 1040};
    scene.cursor = {600, 500};
    os::sim::desktop().load(scene);
    os::sim::release_all_keys();
    notes_ = add_app("Notes", "notes.exe");
    game_ = add_app("Game", "game.exe");
    os::sim::desktop().set_foreground(notes_);
    blocklist::rebuild_blocklist({"game.exe"});
    set_up_answer_hooks(
        165, [this](presence::HookRequest r) { requests_.emplace_back(r.hook_id, r.on); }, inputs_.first);
  }
  ~AnswerPanelLoopTest() override {
    loop_.reset();
    tear_down_answer_hooks();
    blocklist::rebuild_blocklist({});
    os::sim::release_all_keys();
    os::sim::desktop().reset();
  }

  os::WindowHandle add_app(const std::string& title, const std::string& exe) {
    static os::ProcessId next_pid = 5200;
    os::ProcessId pid = ++next_pid;
    os::sim::desktop().add_process({pid, utf8_to_utf16("C:\\Apps\\" + exe)});
    os::sim::SimWindow w;
    w.title = utf8_to_utf16(title);
    w.pid = pid;
    w.rect = {100, 100, 900, 700};
    return os::sim::desktop().add_window(w);
  }
  void start(AnswerPanelSettings settings = {}) {
    loop_.emplace(settings, shown_, std::move(answers_.second), std::move(inputs_.second),
                  [this](presence::HookRequest r) { requests_.emplace_back(r.hook_id, r.on); });
  }
  void send(AnswerMessage m) { answers_.first.send(std::move(m)); }
  std::chrono::milliseconds pass() {
    auto d = loop_->pass();
    clock_.advance(d);
    return d;
  }
  const AnswerPanelState& state() const { return loop_->state(); }
  std::optional<os::sim::SimWindow> window(const std::optional<presence::LayeredWindow>& w) const {
    if (!w) return std::nullopt;
    return os::sim::desktop().window(w->hwnd());
  }
  std::optional<os::sim::SimWindow> panel() const { return window(state().panel_window); }
  Requests requests() { return std::exchange(requests_, {}); }
  os::KeyboardHookEvent hold_key() const { return os::KeyboardHookEvent{165}; }
  void press() { answer_key_hook(os::kHcAction, msg::kSysKeyDown, hold_key()); }
  void release() { answer_key_hook(os::kHcAction, msg::kSysKeyUp, hold_key()); }
  void mouse(std::uint32_t message, std::int16_t delta = 0) {
    os::MouseHookEvent e;
    e.pt = os::sim::desktop().cursor_pos();
    e.mouse_data = static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16;
    answer_mouse_hook(os::kHcAction, message, e);
  }
  // A move of the panel cursor by (dx, dy).
  void move(std::int32_t dx, std::int32_t dy) {
    os::MouseHookEvent e;
    os::Point c = os::sim::desktop().cursor_pos();
    e.pt = {c.x + dx, c.y + dy};
    answer_mouse_hook(os::kHcAction, msg::kMouseMove, e);
  }
  // The screen point of a point of the content picture, as the hit test maps it.
  os::Point on_content(std::int32_t x, std::int32_t y) const {
    return {state().panel_rect.left + state().margin + x,
            state().panel_rect.top + state().header_height + y - state().scroll};
  }

  testing::TempAppData app_data_;
  gfx::ScopedFonts fonts_{{}, gfx::load_overlay_fonts(fixture_fonts_folder())};
  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
  std::atomic<bool> shown_{false};
  std::pair<uia::Sender<AnswerMessage>, uia::Receiver<AnswerMessage>> answers_ =
      uia::make_channel<AnswerMessage>();
  std::pair<uia::Sender<AnswerInput>, uia::Receiver<AnswerInput>> inputs_ = uia::make_channel<AnswerInput>();
  Requests requests_;
  os::WindowHandle notes_, game_;
  std::optional<AnswerPanelLoop> loop_;
};

TEST(AnswerPanelSettings, ReadOnceFromTheSettingsFile) {
  struct Case {
    const char* settings;
    bool enabled;
    const char* hold_key;
  } cases[] = {
      {R"({})", true, "ralt"},
      {R"({"answer_panel": false, "answer_key": "f13"})", false, "f13"},
      {R"({"answer_panel": "false", "answer_key": "RCTRL"})", true, "ralt"},
      {R"({"answer_panel": 0, "answer_key": 165})", true, "ralt"},
      {R"({"answer_key": "capslock"})", true, "capslock"},
  };
  for (const Case& c : cases) {
    AnswerPanelSettings s = answer_panel_settings(parse_settings(c.settings));
    EXPECT_EQ(s.enabled, c.enabled) << c.settings;
    EXPECT_EQ(s.hold_key, c.hold_key) << c.settings;
  }
}

TEST(AnswerAge, MinutesThenHours) {
  constexpr std::uint64_t s = 10'000'000, t0 = 133'000'000'000'000'000;
  struct Case {
    std::uint64_t now;
    std::string label;
  } cases[] = {
      {t0, i18n::tr("только что")},
      {t0 + 59 * s, i18n::tr("только что")},
      {t0 + 60 * s, i18n::tr("{v0} мин назад", {{"v0", "1"}})},
      {t0 + 3599 * s, i18n::tr("{v0} мин назад", {{"v0", "59"}})},
      {t0 + 3600 * s, i18n::tr("{v0} ч назад", {{"v0", "1"}})},
      {t0 + 50 * 3600 * s, i18n::tr("{v0} ч назад", {{"v0", "50"}})},
      {t0 - 3600 * s, i18n::tr("только что")},
  };
  for (const Case& c : cases) EXPECT_EQ(age_label(t0, c.now), c.label) << c.now - t0;
  EXPECT_EQ(i18n::translate("en", "{v0} мин назад", std::vector<i18n::TrArg>{{"v0", "5"}}), "5 min ago");
}

TEST_F(AnswerPanelLoopTest, AnAnswerShowsThePanelAtTheRightEdgeAndHooksTheKey) {
  start();
  EXPECT_EQ(pass(), 120ms);
  EXPECT_FALSE(panel());
  send(answer_of("short answer"));
  EXPECT_EQ(pass(), 30ms);
  auto w = panel();
  ASSERT_TRUE(w);
  // 460 wide, 48 + 30 + 8 of chrome and one line of text (21 + 4), centred in the work area.
  EXPECT_EQ(w->rect, (os::Rect{1444, 464, 1904, 575}));
  EXPECT_EQ(w->title, utf8_to_utf16(i18n::tr("Talvoro: ответ ИИ")));
  EXPECT_EQ(w->display_affinity, os::kWdaExcludeFromCapture);
  ASSERT_TRUE(w->layered_picture);
  EXPECT_EQ(w->layered_picture->alpha, 255);
  EXPECT_EQ(state().content->title, i18n::tr("Ответ ИИ"));
  EXPECT_TRUE(shown_.load());
  EXPECT_EQ(requests(), (Requests{{13, true}}));
  EXPECT_EQ(state().panel_rect, (os::Rect{1444, 464, 1904, 575}));
  // Its edges for the hit test: left and top inside, right and bottom outside.
  struct Probe {
    os::Point at;
    HitTarget::Kind kind;
  } probes[] = {
      {{1444, 464}, HitTarget::Kind::Panel},      {{1903, 574}, HitTarget::Kind::Panel},
      {{1904, 500}, HitTarget::Kind::Outside},    {{1500, 575}, HitTarget::Kind::Outside},
      {{1443, 500}, HitTarget::Kind::Outside},    {{1500, 463}, HitTarget::Kind::Outside},
      {{1904 - 42, 474}, HitTarget::Kind::Close}, {{1904 - 13, 499}, HitTarget::Kind::Close},
      {{1904 - 12, 480}, HitTarget::Kind::Panel}, {{1904 - 43, 480}, HitTarget::Kind::Panel},
      {{1880, 473}, HitTarget::Kind::Panel},      {{1880, 500}, HitTarget::Kind::Panel},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(panel_hit_test(state(), p.at.x, p.at.y).kind, p.kind) << p.at.x << "," << p.at.y;
  // A message without an answer takes it away, with the key's hook.
  send(std::nullopt);
  EXPECT_EQ(pass(), 120ms);
  EXPECT_FALSE(panel());
  EXPECT_FALSE(state().content);
  EXPECT_FALSE(shown_.load());
  EXPECT_EQ(requests(), (Requests{{13, false}}));
}

TEST_F(AnswerPanelLoopTest, ALongAnswerIsCappedAndScrollsBetweenItsEnds) {
  start();
  send(answer_of(lines(100)));
  pass();
  // trunc(0.74 × 1040) = 769 high; the viewport is that less the 86 of chrome.
  ASSERT_TRUE(panel());
  EXPECT_EQ(panel()->rect, (os::Rect{1444, (1040 - 769) / 2, 1904, (1040 - 769) / 2 + 769}));
  EXPECT_EQ(state().viewport_height, 683);
  const std::int32_t most = static_cast<std::int32_t>(state().content->content_image.height) - 683;
  os::sim::desktop().set_cursor({1600, 500});
  press();
  pass();
  EXPECT_EQ(pass(), 8ms);
  struct Step {
    std::int16_t delta;
    std::int32_t scroll;
  } steps[] = {{120, 0},     {-120, 70},       {-240, 210},   {-120 * 40, most},
               {-120, most}, {120, most - 70}, {120 * 100, 0}};
  for (const Step& s : steps) {
    mouse(msg::kMouseWheel, s.delta);
    pass();
    EXPECT_EQ(state().scroll, s.scroll) << s.delta;
  }
  // Outside the panel the wheel scrolls nothing.
  mouse(msg::kMouseWheel, -120);
  pass();
  EXPECT_EQ(state().scroll, 70);
  move(-1000, 0);
  mouse(msg::kMouseWheel, -120);
  pass();
  EXPECT_EQ(state().scroll, 70);
  release();
  EXPECT_EQ(pass(), 30ms);
  EXPECT_TRUE(state().content) << "a press that used the mouse keeps the answer";
}

TEST_F(AnswerPanelLoopTest, AShortAnswerNeverScrollsAndTwoAnswersInAPassKeepTheLast) {
  start();
  send(answer_of(lines(200)));
  send(answer_of("the second", {}, "Second"));
  pass();
  ASSERT_TRUE(panel());
  EXPECT_EQ(state().content->title, "Second");
  EXPECT_EQ(state().viewport_height, 25);
  EXPECT_EQ(state().scroll, 0);
  os::sim::desktop().set_cursor({1600, 500});
  press();
  pass();
  mouse(msg::kMouseWheel, -120);
  pass();
  EXPECT_EQ(state().scroll, 0);
}

TEST_F(AnswerPanelLoopTest, TheTurnedOffPanelShowsNothing) {
  start(AnswerPanelSettings{false, "ralt"});
  send(answer_of("hello"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), 120ms);
  EXPECT_FALSE(panel());
  EXPECT_TRUE(requests().empty());
}

TEST_F(AnswerPanelLoopTest, ABlockedApplicationInFrontHidesEverythingAndEndsTheGrab) {
  start();
  send(answer_of(lines(5), {picture(200, 100)}));
  pass();
  ASSERT_TRUE(panel());
  const os::Rect pic = state().content->picture_rects.at(0);
  os::sim::desktop().set_cursor(on_content(pic.left + 5, pic.top + 5));
  press();
  pass();
  mouse(msg::kLButtonDown);
  mouse(msg::kLButtonUp);
  pass();
  ASSERT_TRUE(state().viewer_window);
  ASSERT_TRUE(state().cursor_window);
  os::sim::desktop().set_foreground(game_);
  pass();
  // Within 0.25 s the foreground is looked at again, and the next pass closes all three.
  clock_.advance(250ms);
  pass();
  EXPECT_FALSE(panel());
  EXPECT_FALSE(state().viewer_window);
  EXPECT_FALSE(state().cursor_window);
  EXPECT_FALSE(state().grabbing);
  {
    std::lock_guard lock(answer_hooks().lock);
    EXPECT_FALSE(answer_hooks().state->grab_active);
  }
  EXPECT_TRUE(state().content) << "hidden, not dropped";
  os::sim::desktop().set_foreground(notes_);
  clock_.advance(300ms);
  pass();
  EXPECT_TRUE(panel()) << "back when the blocked application leaves the front";
}

TEST_F(AnswerPanelLoopTest, TheViewerShowsAPictureAtMostAtEightyTwoHundredthsOfTheScreen) {
  start();
  struct Case {
    AnswerPicture picture;
    os::Rect viewer;
  } cases[] = {
      // (0.82 × 1080 − 2 × 14 − 28) / 2000 reduces both sides: 1244 × 829 plus the frame and hint.
      {picture(3000, 2000), {324, 97, 324 + 1272, 97 + 885}},
      {picture(200, 100), {846, 462, 846 + 228, 462 + 156}},
  };
  for (const Case& c : cases) {
    send(answer_of("picture", {c.picture}));
    pass();
    const os::Rect pic = state().content->picture_rects.at(0);
    os::sim::desktop().set_cursor(on_content(pic.left + 3, pic.top + 3));
    press();
    pass();
    mouse(msg::kLButtonDown);
    mouse(msg::kLButtonUp);
    pass();
    auto viewer = window(state().viewer_window);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->rect, c.viewer);
    EXPECT_EQ(viewer->title, utf8_to_utf16(i18n::tr("Talvoro: картинка")));
    // The cursor window was made again, above the viewer.
    auto z = os::sim::desktop().z_order();
    EXPECT_EQ(z.front(), state().cursor_window->hwnd());
    // Wheel turns over an open viewer scroll nothing; a click closes it.
    mouse(msg::kMouseWheel, -120);
    pass();
    EXPECT_EQ(state().scroll, 0);
    mouse(msg::kRButtonDown);
    mouse(msg::kRButtonUp);
    pass();
    EXPECT_FALSE(state().viewer_window);
    EXPECT_FALSE(state().viewer_open);
    clock_.advance(1s);
    release();
    pass();
  }
}

TEST_F(AnswerPanelLoopTest, TheCloseBoxAndAShortPressRemoveTheAnswer) {
  start();
  send(answer_of("one"));
  pass();
  const os::Rect r = state().panel_rect;
  os::sim::desktop().set_cursor({r.right - 30, r.top + 20});
  press();
  pass();
  EXPECT_TRUE(state().cursor_window);
  auto cursor = window(state().cursor_window);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->rect.left, r.right - 32) << "its tip on the panel cursor";
  EXPECT_EQ(cursor->title, utf8_to_utf16(i18n::tr("Talvoro: курсор")));
  move(4, 0);
  pass();
  EXPECT_EQ(state().hover, (HitTarget{HitTarget::Kind::Close, 0}));
  mouse(msg::kLButtonDown);
  mouse(msg::kLButtonUp);
  pass();
  EXPECT_FALSE(state().content);
  EXPECT_FALSE(panel());
  release();
  pass();

  send(answer_of("two"));
  pass();
  ASSERT_TRUE(panel());
  press();
  clock_.advance(100ms);
  release();
  pass();
  EXPECT_FALSE(state().content) << "a short press without the mouse closes the answer";
  EXPECT_FALSE(panel());
}

TEST_F(AnswerPanelLoopTest, ANewAnswerDuringAGrabClosesTheCursorUntilTheNextGrab) {
  start();
  send(answer_of("first"));
  pass();
  press();
  pass();
  ASSERT_TRUE(state().cursor_window);
  send(answer_of("second"));
  pass();
  EXPECT_TRUE(panel());
  EXPECT_FALSE(state().cursor_window);
  clock_.advance(1s);
  release();
  pass();
  press();
  pass();
  EXPECT_TRUE(state().cursor_window);
}

TEST_F(AnswerPanelLoopTest, APressHeldAsThePanelGoesKeepsTheKeyHookUntilItsRelease) {
  // Its auto-repeats and release stay out of sight of the application and of the voice key, as
  // its start did; a release the hook never sees is believed after the key's silence.
  struct Case {
    const char* what;
    std::function<void()> away, back;
    bool release_seen;
  };
  const Case cases[] = {
      {"the answer taken away", [this] { send(std::nullopt); }, [this] { send(answer_of("again")); }, true},
      {"a blocked application in front",
       [this] {
         os::sim::desktop().set_foreground(game_);
         clock_.advance(300ms);
       },
       [this] {
         os::sim::desktop().set_foreground(notes_);
         clock_.advance(300ms);
       },
       false},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send(answer_of("one"));
    pass();
    ASSERT_TRUE(panel());
    press();
    pass();
    ASSERT_TRUE(state().cursor_window);
    requests();
    c.away();
    pass();
    EXPECT_FALSE(panel());
    EXPECT_FALSE(state().cursor_window);
    EXPECT_EQ(requests(), (Requests{{14, false}})) << "the grab ends, the key hook stays";
    EXPECT_EQ(answer_key_hook(os::kHcAction, msg::kSysKeyDown, hold_key()), os::HookVerdict::Swallow);
    if (c.release_seen) {
      EXPECT_EQ(answer_key_hook(os::kHcAction, msg::kSysKeyUp, hold_key()), os::HookVerdict::Swallow);
      pass();
    } else {
      for (int i = 0; i < 20; ++i) pass();  // 2.4 s without a key event
    }
    EXPECT_EQ(requests(), (Requests{{13, false}}));
    c.back();
    pass();
    ASSERT_TRUE(panel());
    EXPECT_EQ(requests(), (Requests{{13, true}}));
    EXPECT_EQ(answer_key_hook(os::kHcAction, msg::kSysKeyDown, hold_key()), os::HookVerdict::Swallow);
    pass();
    EXPECT_TRUE(state().cursor_window) << "the next press grabs";
    clock_.advance(1s);
    release();
    pass();
    EXPECT_TRUE(panel()) << "a long press keeps the answer";
    requests();
  }
}

TEST_F(AnswerPanelLoopTest, TheAgeLabelChangesWithTheWallClock) {
  start();
  send(answer_of("hello"));
  pass();
  EXPECT_EQ(state().age_label, i18n::tr("только что"));
  clock_.advance(61s);
  pass();
  EXPECT_EQ(state().age_label, i18n::tr("{v0} мин назад", {{"v0", "1"}}));
}

}  // namespace
}  // namespace talvoro::answer
