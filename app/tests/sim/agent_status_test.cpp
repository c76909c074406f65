// What the agent is doing, for the window, the panel and the tray: the order of the states, the
// texts, the display classes with their colours and the age labels.

#include "ui/loop/agent_status.h"

#include <cmath>

#include <gtest/gtest.h>

#include "blocklist/blocklist.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/sim/desktop.h"
#include "os/sim/system.h"

namespace talvoro::ui {
namespace {

using i18n::tr;

class AgentStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::desktop().reset(); }
  void TearDown() override {
    set_paused(false);
    blocklist::rebuild_blocklist({});
    os::sim::desktop().reset();
  }

  AgentStatus status(std::vector<activity::ActivityRecord> newest = {}) {
    return agent_status_of(&presence, [&] { return newest; });
  }
  activity::ActivityRecord started(double seconds_ago) {
    activity::ActivityRecord r;
    r.started_at = activity::unix_seconds_now() - seconds_ago;
    return r;
  }
  void working(const char* description) {
    presence.with_state([&](presence::PresenceState& s) {
      s.active_calls = 1;
      s.call_description = description;
    });
  }
  // The window in front belongs to a program on the blocklist.
  void game_in_front() {
    blocklist::rebuild_blocklist({"cheatgame.exe"});
    os::sim::desktop().add_process({4242, u"C:\\Games\\cheatgame.exe"});
    os::sim::SimWindow w;
    w.title = u"Game";
    w.class_name = u"GameWindow";
    w.pid = 4242;
    w.rect = {0, 0, 800, 600};
    os::sim::desktop().set_foreground(os::sim::desktop().add_window(std::move(w)));
  }

  os::ManualClock clock;
  os::ScopedClock scoped{clock};
  presence::Presence presence{true};
};

TEST_F(AgentStatusTest, StopComesFirstThenPauseThenAProtectedApp) {
  working("Клик");
  EXPECT_EQ(status().word, "busy");
  set_paused(true);
  AgentStatus s = status();
  EXPECT_EQ(s.word, "paused");
  EXPECT_EQ(s.headline, tr("Пауза"));
  EXPECT_EQ(s.detail, tr("Агенты не могут видеть экран и управлять, пока вы не продолжите"));
  // Ctrl+Esc also sets the pause flag; the stop is told first.
  presence.mark_stopped();
  s = status();
  EXPECT_EQ(s.word, "stop");
  EXPECT_EQ(s.headline, tr("Агент остановлен"));
  EXPECT_EQ(s.detail, tr("Вы нажали Ctrl+Esc. Продолжить — кнопкой справа"));
  set_paused(false);
  presence.clear_stopped();
  working("Клик");

  game_in_front();
  s = status();
  EXPECT_EQ(s.word, "paused");
  EXPECT_EQ(s.headline, tr("Пауза: защищённое приложение"));
  {
    os::ScopedEnvVar demo("TALVORO_RENDER_DEMO", "1");
    EXPECT_EQ(status().word, "busy");
  }
  os::ScopedEnvVar other("TALVORO_RENDER_DEMO", "yes");
  EXPECT_EQ(status().word, "paused");
}

// A server that does not run outranks everything, pause and stop included: no agent can reach the
// program, and "Ожидание агента" would say one could.
TEST_F(AgentStatusTest, AServerThatDoesNotRunComesFirst) {
  auto none = [] { return std::vector<activity::ActivityRecord>{}; };
  working("Клик");
  set_paused(true);
  presence.mark_stopped();
  struct Case {
    mcp::ServerState server;
    std::string word, headline, detail;
  };
  const Case cases[] = {
      {{mcp::ServerPhase::PortInUse, 8765, "port 8765: Address in use (os error 98)"},
       "noserver",
       tr("Сервер не запущен: порт {port} занят", {{"port", "8765"}}),
       tr("Его слушает другая программа. Смените порт на странице «Настройки»")},
      {{mcp::ServerPhase::Failed, 80, "port 80: Permission denied (os error 13)"},
       "noserver",
       tr("Сервер не запущен"),
       "port 80: Permission denied (os error 13)"},
      {{mcp::ServerPhase::Starting, 8765, ""},
       "stop",
       tr("Агент остановлен"),
       tr("Вы нажали Ctrl+Esc. Продолжить — кнопкой справа")},
      {{mcp::ServerPhase::Serving, 8765, ""},
       "stop",
       tr("Агент остановлен"),
       tr("Вы нажали Ctrl+Esc. Продолжить — кнопкой справа")},
  };
  for (const Case& c : cases) {
    const AgentStatus s = agent_status_of(&presence, none, c.server);
    EXPECT_EQ(s.word, c.word) << c.server.error;
    EXPECT_EQ(s.headline, c.headline);
    EXPECT_EQ(s.detail, c.detail);
  }
  set_paused(false);
  presence.clear_stopped();
  const AgentStatus idle = agent_status_of(nullptr, none, {mcp::ServerPhase::PortInUse, 9000, "x"});
  EXPECT_EQ(idle.word, "noserver");
  EXPECT_EQ(idle.headline, tr("Сервер не запущен: порт {port} занят", {{"port", "9000"}}));
}

TEST_F(AgentStatusTest, TheStatesOfThePill) {
  working("Клик по «OK»");
  AgentStatus s = status();
  EXPECT_EQ(s.headline, tr("Агент работает"));
  EXPECT_EQ(s.detail, "Клик по «OK»");

  // Between calls the pill shows the running seconds of thinking; the headline carries them.
  presence.end_tool_call(presence::ActivityGuard::Counted);
  clock.advance(std::chrono::seconds(12));
  const std::string caption = presence.snapshot().caption;
  s = status();
  EXPECT_EQ(s.word, "think");
  std::string headline = caption;
  headline.replace(headline.find(tr("ИИ думает")), tr("ИИ думает").size(), tr("Агент думает"));
  EXPECT_EQ(s.headline, headline);
  EXPECT_NE(s.headline.find("12"), std::string::npos);
  EXPECT_EQ(s.detail, tr("Ожидание следующего шага"));

  presence.note_user_notice(true, "");
  s = status();
  EXPECT_EQ(s.word, "ask");
  EXPECT_EQ(s.headline, tr("Агент ждёт вашего ответа"));
  EXPECT_EQ(s.detail, tr(" — ответьте в чате ИИ"));  // an empty question leaves the blank in front

  presence.note_user_notice(false, "Файл сохранён");
  s = status();
  EXPECT_EQ(s.word, "done");
  EXPECT_EQ(s.headline, tr("Агент закончил"));
  EXPECT_EQ(s.detail, "Файл сохранён");

  // A voice state of the pill falls through to the idle texts.
  presence.set_voice_state("listen", "");
  EXPECT_EQ(status().word, "idle");
}

TEST_F(AgentStatusTest, WithoutThePillOnlyPauseAndIdleAreTold) {
  presence::Presence off(false);
  off.with_state([](presence::PresenceState& s) { s.active_calls = 2; });
  auto none = [] { return std::vector<activity::ActivityRecord>{}; };
  EXPECT_EQ(agent_status_of(&off, none).word, "idle");
  EXPECT_EQ(agent_status_of(nullptr, none).word, "idle");
  set_paused(true);
  EXPECT_EQ(agent_status_of(nullptr, none).word, "paused");
}

TEST_F(AgentStatusTest, IdleTellsTheAgeOfTheLastCall) {
  struct Case {
    double ago;
    std::string when;
  };
  const std::vector<Case> cases = {
      {59, tr("только что")},
      {60, tr("{v0} мин назад", {{"v0", "1"}})},
      {7200, tr("{v0} мин назад", {{"v0", "120"}})},  // minutes, never hours or a clock time
  };
  for (const auto& c : cases) {
    AgentStatus s = status({started(c.ago)});
    EXPECT_EQ(s.word, "idle");
    EXPECT_EQ(s.headline, tr("Ожидание агента"));
    EXPECT_EQ(s.detail, tr("Последнее действие — {when}", {{"when", c.when}})) << c.ago;
  }
  EXPECT_EQ(status().detail, tr("Подключите ИИ на вкладке «Подключение»"));
}

TEST(StatusClasses, ClassesAndColours) {
  for (auto [word, c] : std::vector<std::pair<std::string, std::string>>{{"ask", "ask"},
                                                                         {"think", "think"},
                                                                         {"busy", "busy"},
                                                                         {"stop", "stop"},
                                                                         {"noserver", "stop"},
                                                                         {"done", "ok"},
                                                                         {"paused", "idle"},
                                                                         {"idle", "idle"},
                                                                         {"listen", "idle"},
                                                                         {"", "idle"}})
    EXPECT_EQ(status_class(word), c) << word;
  EXPECT_EQ(status_colors("stop"),
            (StatusColors{0xFCEBEB, 0x3B1818, 0xA32D2D, 0xF09595, 0xE24B4A, 0xE24B4A}));
  EXPECT_EQ(status_colors("ok"), (StatusColors{0xEAF3DE, 0x1D2E12, 0x3B6D11, 0xC0DD97, 0x639922, 0x97C459}));
  EXPECT_EQ(status_colors("anything"), status_colors("idle"));
  EXPECT_EQ(status_colors("idle").accent_dark, 0x888780u);
}

TEST(TimeAgoLabel, SecondsMinutesThenTheClockTime) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  const double now = activity::unix_seconds_now();
  // Local time is UTC + 3, and in daylight time the daylight bias applies.
  os::sim::set_time_zone(os::TimeZoneInformation{os::TimeZoneId::Standard, -180, 0, -60});
  struct Case {
    double ago;
    std::string label;
  };
  const std::vector<Case> cases = {
      {-30, tr("сейчас")},
      {4.9, tr("сейчас")},
      {5, tr("{s} с", {{"s", "5"}})},
      {59.9, tr("{s} с", {{"s", "59"}})},
      {60, tr("{v0} мин", {{"v0", "1"}})},
      {3599, tr("{v0} мин", {{"v0", "59"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(time_ago_label(now - c.ago), c.label) << c.ago;
  EXPECT_EQ(time_ago_label(std::nan("")), tr("сейчас"));
  // The manual clock starts at midnight UTC: this event was at 21:46:40 UTC the day before.
  const double event = now - 8000;
  EXPECT_EQ(time_ago_label(event), "00:46");
  os::sim::set_time_zone(os::TimeZoneInformation{os::TimeZoneId::Daylight, 0, 0, -60});
  EXPECT_EQ(time_ago_label(event), "22:46");
  os::sim::set_time_zone(std::nullopt);
}

}  // namespace
}  // namespace talvoro::ui
