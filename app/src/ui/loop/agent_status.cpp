#include "ui/loop/agent_status.h"

#include <cmath>
#include <limits>

#include "activity/activity_log.h"
#include "blocklist/blocklist.h"
#include "config/log.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "os/wall_time.h"
#include "os/windows.h"
#include "presence/presence.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::ui {

namespace {

using i18n::tr;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The application in front is on the blocklist.
bool blocked_app_in_front() {
  os::WindowHandle w = os::foreground_window();
  if (!w) return false;
  if (os::WindowHandle root = os::ancestor(w, os::AncestorKind::Root)) w = root;
  if (wm::is_chrome_inner_window(w)) w = wm::owner_top_window(w);
  if (!w) return false;
  const std::string app = wm::window_app_name(w);
  return !app.empty() && blocklist::is_blocked_app(app);
}

AgentStatus idle_status(const std::vector<activity::ActivityRecord>& newest) {
  if (newest.empty()) return {tr("Ожидание агента"), tr("Подключите ИИ на вкладке «Подключение»"), "idle"};
  const std::int64_t age = whole_seconds_since(newest.back().started_at);
  const std::string when =
      age < 60 ? tr("только что") : tr("{v0} мин назад", {{"v0", std::to_string(age / 60)}});
  return {tr("Ожидание агента"), tr("Последнее действие — {when}", {{"when", when}}), "idle"};
}

}  // namespace

std::optional<AgentStatus> server_down_status(const mcp::ServerState& server) {
  if (server.phase == mcp::ServerPhase::PortInUse)
    return AgentStatus{tr("Сервер не запущен: порт {port} занят", {{"port", std::to_string(server.port)}}),
                       tr("Его слушает другая программа. Смените порт на странице «Настройки»"), "noserver"};
  if (server.phase == mcp::ServerPhase::Failed)
    return AgentStatus{tr("Сервер не запущен"), server.error, "noserver"};
  return std::nullopt;
}

std::int64_t whole_seconds_since(double event_time) {
  const double d = std::trunc(activity::unix_seconds_now() - event_time);
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

AgentStatus agent_status() {
  return agent_status_of(
      presence::presence_if_created(), [] { return activity::recent_activity(1); }, mcp::server_state());
}

AgentStatus agent_status_of(const presence::Presence* record,
                            const std::function<std::vector<activity::ActivityRecord>()>& newest,
                            const mcp::ServerState& server) {
  // No agent can reach a server that does not run: nothing else it could do matters.
  if (auto down = server_down_status(server)) return *down;
  std::optional<presence::PresenceSnapshot> snapshot;
  if (record && record->live()) {
    presence::PresenceSnapshot s = record->snapshot();
    if (s.visible) snapshot = std::move(s);
  }
  if (snapshot && snapshot->word == "stop")
    return {tr("Агент остановлен"), tr("Вы нажали Ctrl+Esc. Продолжить — кнопкой справа"), "stop"};
  if (is_paused())
    return {tr("Пауза"), tr("Агенты не могут видеть экран и управлять, пока вы не продолжите"), "paused"};
  if (!render_demo_enabled() && blocked_app_in_front())
    return {tr("Пауза: защищённое приложение"),
            tr("На экране программа из чёрного списка — Talvoro её не трогает"), "paused"};
  if (snapshot) {
    const std::string& word = snapshot->word;
    if (word == "think")
      return {replace_all(snapshot->caption, tr("ИИ думает"), tr("Агент думает")),
              tr("Ожидание следующего шага"), "think"};
    if (word == "done") return {tr("Агент закончил"), snapshot->detail, "done"};
    if (word == "busy") return {tr("Агент работает"), snapshot->detail, "busy"};
    if (word == "ask")
      return {tr("Агент ждёт вашего ответа"), snapshot->detail + tr(" — ответьте в чате ИИ"), "ask"};
  }
  return idle_status(newest());
}

std::string status_class(std::string_view word) {
  if (word == "ask" || word == "think" || word == "busy" || word == "stop") return std::string(word);
  if (word == "noserver") return "stop";
  if (word == "done") return "ok";
  return "idle";
}

StatusColors status_colors(std::string_view c) {
  if (c == "ask") return {0xEFE7FD, 0x2A1F45, 0x5B2BB5, 0xCDB8FA, 0x9B6BF2, 0xB08CFF};
  if (c == "busy") return {0xE6F1FB, 0x14304F, 0x0C447C, 0xB5D4F4, 0x378ADD, 0x5AA0E8};
  if (c == "stop") return {0xFCEBEB, 0x3B1818, 0xA32D2D, 0xF09595, 0xE24B4A, 0xE24B4A};
  if (c == "think") return {0xFAEEDA, 0x3A2A10, 0x854F0B, 0xFAC775, 0xEF9F27, 0xEF9F27};
  if (c == "ok") return {0xEAF3DE, 0x1D2E12, 0x3B6D11, 0xC0DD97, 0x639922, 0x97C459};
  return {0xF0F0EE, 0x2E2E32, 0x5F5E5A, 0xB4B2A9, 0x888780, 0x888780};
}

std::string time_ago_label(double event_time) {
  const std::int64_t d = whole_seconds_since(event_time);
  if (d < 5) return tr("сейчас");
  if (d < 60) return tr("{s} с", {{"s", std::to_string(d)}});
  if (d < 3600) return tr("{v0} мин", {{"v0", std::to_string(d / 60)}});
  // The daylight state of now applies to every event, also one from before a change of season.
  const std::int64_t offset = time_zone_offset_minutes(os::time_zone_information());
  return log_time_text(event_time, offset).substr(0, 5);
}

}  // namespace talvoro::ui
