// The snapshot rules: the first rule that applies names what the pill shows.

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "i18n/tr.h"
#include "presence/presence.h"

namespace talvoro::presence {

namespace {

constexpr double kTakeoverShown = 3.0;
constexpr double kSentVoiceShown = 90.0;
constexpr double kVoiceErrorShown = 6.0;
constexpr double kNoticeShown = 1800.0;

PresenceSnapshot shown(std::string caption, std::string word, std::string detail) {
  return PresenceSnapshot{std::move(caption), std::move(word), true, std::move(detail)};
}

std::string thinking_caption(double seconds) {
  std::string whole = fmt::format("{}", static_cast<std::int64_t>(std::trunc(seconds)));
  return i18n::tr("ИИ думает…  {v1} с", {{"v1", whole}});
}

std::optional<PresenceSnapshot> voice_snapshot(const PresenceState& s, os::SteadyTime now) {
  if (!s.voice_state) return std::nullopt;
  const VoiceState& v = *s.voice_state;
  const double age = seconds_since(v.at, now);
  if (v.word == "sent" && age < kSentVoiceShown && s.active_calls == 0)
    return shown(thinking_caption(age), "think", v.text);
  if (v.word == "error" && age < kVoiceErrorShown)
    return shown(i18n::tr("Голос: не получилось"), "error", v.text);
  if (v.word == "listen") return shown(i18n::tr("Слушаю"), "listen", v.text);
  if (v.word == "transcribe") return shown(i18n::tr("Распознаю речь…"), "transcribe", v.text);
  return std::nullopt;
}

}  // namespace

double thinking_window(const std::vector<double>& gaps) {
  if (gaps.empty()) return 30.0;
  double largest = 0.0;
  for (double g : gaps) largest = std::max(largest, g);
  return std::clamp(largest * 1.5 + 1.0, 30.0, 60.0);
}

PresenceSnapshot snapshot_of(const PresenceState& s, os::SteadyTime now) {
  if (s.takeover_notice && seconds_since(s.takeover_notice->at, now) < kTakeoverShown) {
    if (s.takeover_notice->kind != 0)
      return shown(i18n::tr("ИИ нужна мышь, перехват выключен"), "stop", s.takeover_notice->text);
    return shown(i18n::tr("ИИ ненадолго взял мышь и фокус"), "think", s.takeover_notice->text);
  }
  if (auto voice = voice_snapshot(s, now)) return *voice;
  if (s.stopped)
    return shown(i18n::tr("Остановлено (Ctrl+Esc)"), "stop",
                 i18n::tr("Продолжить — щёлкните по этой плашке"));
  if (s.active_calls > 0) return shown(i18n::tr("ИИ управляет компьютером"), "busy", s.call_description);
  if (s.ask_notice && seconds_since(s.ask_notice->at, now) < kNoticeShown)
    return shown(i18n::tr("ИИ ждёт вашего ответа"), "ask", s.ask_notice->text);
  if (s.done_notice && seconds_since(s.done_notice->at, now) < kNoticeShown)
    return shown(i18n::tr("ИИ закончил"), "done", s.done_notice->text);
  if (s.last_call_end) {
    const double since = seconds_since(*s.last_call_end, now);
    if (since < thinking_window(s.think_gaps))
      return shown(thinking_caption(since), "think", i18n::tr("ожидание следующего шага"));
  }
  return PresenceSnapshot{};
}

}  // namespace talvoro::presence
