#include "voice/recognition.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "activity/ai_client.h"
#include "answer/voice_key_label.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "config/log.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "os/clock.h"
#include "os/files.h"
#include "presence/ai_chat.h"
#include "presence/chat_windows.h"
#include "presence/presence.h"
#include "voice/delivery.h"
#include "voice/voice_control.h"
#include "voicemodel/download_state.h"
#include "voicemodel/model_files.h"
#include "voicemodel/voice_model.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::voice {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLeastSamples = 4800;  // 0.3 s
constexpr float kLeastPeak = 0.01f;
constexpr auto kLoadWait = 60s;

tl::expected<whisper::Transcript, std::string> recognize(std::span<const float> samples,
                                                         const std::optional<std::string>& language) {
  const SpeechRecognizer r = speech_recognizer().get();
  return r ? r(samples, language) : transcribe_speech(samples, language);
}

// The text after its leading characters that `skip` holds for.
std::string_view skip_leading(std::string_view text, bool (*skip)(char32_t)) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!skip(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// The command after a spoken name: leading separators dropped, the first character upper-cased.
std::string command_after(std::string_view rest) {
  rest = skip_leading(rest, is_speech_separator);
  if (rest.empty()) return "";
  std::size_t next = 0;
  const char32_t first = next_code_point(rest, next);
  std::string out;
  append_upper(out, first);
  out.append(rest.substr(next));
  return out;
}

std::string title_or_exe(os::WindowHandle w, std::size_t chars) {
  std::string title = first_chars(wm::window_title(w), chars);
  return title.empty() ? wm::window_app_name(w) : title;
}

}  // namespace

Seam<SpeechRecognizer>& speech_recognizer() {
  static Seam<SpeechRecognizer>& s = *new Seam<SpeechRecognizer>;
  return s;
}

const std::vector<SpokenNamePair>& spoken_name_pairs() {
  static const std::vector<SpokenNamePair>& pairs = *[] {
    auto* p = new std::vector<SpokenNamePair>;
    for (const SpokenApp& app : spoken_apps())
      for (const char* name : app.spoken_names) p->push_back({name, app.display_name});
    std::stable_sort(p->begin(), p->end(), [](const SpokenNamePair& a, const SpokenNamePair& b) {
      return utf8_length(a.spoken) > utf8_length(b.spoken);
    });
    return p;
  }();
  return pairs;
}

bool is_speech_separator(char32_t c) {
  switch (c) {
    case U',':
    case U'.':
    case U'!':
    case U'?':
    case U':':
    case U';':
    case U'\u2014':
    case U'\u2013':
    case U'-':
      return true;
    default:
      return is_white_space(c);
  }
}

std::string voice_source_note(os::WindowHandle window) {
  if (!window || !os::is_window(window) || presence::is_ai_chat_window(window)) return "";
  const os::Rect r = wm::window_bounds(window);
  const auto [sw, sh] = wm::screen_size();
  if (r.width() < sw - 2 || r.height() < sh - 2 || r.left > 1 || r.top > 1) return "";
  const std::string exe = wm::window_app_name(window);
  if (blocklist::is_blocked_app(exe)) return "";
  const std::string cls = wm::window_class_name(window);
  if (cls == "Shell_TrayWnd" || cls == "Progman" || cls == "WorkerW") return "";
  std::string title = first_chars(collapse_white_space(wm::window_title(window)), 40);
  if (title.empty()) title = exe;
  return i18n::tr(" [сказано голосом из «{title}» — ответ покажи через show_answer]", {{"title", title}});
}

void show_listening() {
  os::clock().sleep_for(350ms);
  {
    VoiceControl& vc = voice_control();
    std::lock_guard lock(vc.press_mutex);
    if (!vc.press_state.recording) return;
  }
  std::string to;
  if (presence::presence_live()) {
    if (std::optional<os::WindowHandle> w = activity::ai_client_in_front()) {
      const std::string exe = wm::window_app_name(*w);
      const std::string app = spoken_app_of_window(exe, wm::window_title(*w)).value_or(exe);
      if (!app.empty()) to = " → " + app;
    }
  }
  const std::string key_name = voice_key_label(setting_str(load_settings(), "voice_key", "rctrl"));
  presence::set_voice_state(
      "listen", i18n::tr("Говорите{to} · отпустите {key_name}", {{"to", to}, {"key_name", key_name}}));
}

void cancel_recording(std::optional<RecordingSession> session) {
  if (session) (void)stop_recording(std::move(*session));
  presence::set_voice_state("idle", "");
}

void finish_voice(std::optional<RecordingSession> session, os::WindowHandle window) {
  VoiceControl& vc = voice_control();
  if (vc.busy.exchange(true)) return;  // the session goes with this scope
  tl::expected<void, std::string> r = recognize_and_send(std::move(session), window);
  if (!r) {
    log_line("voice: failed: " + r.error());
    {
      std::lock_guard lock(vc.last_error_mutex);
      vc.last_error = r.error();
    }
    presence::set_voice_state("error", r.error());
  }
  vc.busy.store(false);
}

tl::expected<whisper::Transcript, std::string> transcribe_speech(std::span<const float> samples,
                                                                 const std::optional<std::string>& language) {
  voicemodel::VoiceModelState& s = voicemodel::voice_model_state();
  const bool loaded = s.engine() != nullptr;
  if (!loaded && !voicemodel::voice_model_present()) {
    const voicemodel::DownloadState state = voicemodel::download_state();
    if (state == voicemodel::DownloadState::Downloading || state == voicemodel::DownloadState::Verifying) {
      const double done = static_cast<double>(voicemodel::model_download().bytes_done.load());
      const double pct = std::min(done / static_cast<double>(voicemodel::model_total_bytes()), 1.0) * 100.0;
      return tl::unexpected(
          i18n::tr("модель голоса ещё скачивается ({v1:.0f}%)", {{"v1", fmt::format("{:.0f}", pct)}}));
    }
    return tl::unexpected(i18n::tr("модель голоса не скачана: Talvoro → Настройки → «Скачать модель»"));
  }
  {
    std::lock_guard lock(s.transcriptions_mutex);
    s.transcriptions += 1;
  }
  voicemodel::start_model_load();
  const os::SteadyTime deadline = os::clock().now() + kLoadWait;
  while (s.loading.load() && os::clock().now() < deadline) os::clock().sleep_for(30ms);
  tl::expected<whisper::Transcript, std::string> result;
  if (std::shared_ptr<whisper::WhisperEngine> engine = s.engine()) {
    Result<whisper::Transcript> t = whisper::transcribe(engine, samples, language);
    if (t)
      result = std::move(*t);
    else
      result = tl::unexpected(t.error().message);
  } else {
    const std::string load_error = s.error();
    result =
        tl::unexpected(load_error.empty() ? i18n::tr("модель распознавания речи не загружена") : load_error);
  }
  s.touch();
  {
    std::lock_guard lock(s.transcriptions_mutex);
    s.transcriptions -= 1;
  }
  return result;
}

tl::expected<void, std::string> recognize_and_send(std::optional<RecordingSession> session,
                                                   os::WindowHandle window) {
  os::clock().sleep_for(150ms);
  if (!session) return {};
  const std::string device = session->device_name ? session->device_name->get() : "";
  const std::string error = session->error_text ? session->error_text->get() : "";
  const std::vector<float> samples = stop_recording(std::move(*session));
  const std::size_t n = samples.size();
  log_line(fmt::format("voice: {:.1f} s of audio from \"{}\"{}", static_cast<double>(n) / 16000.0, device,
                       error.empty() ? "" : ", error: " + error));
  if (!error.empty()) return tl::unexpected(i18n::tr("микрофон недоступен: {e}", {{"e", error}}));
  float peak = 0;
  for (float v : samples)
    if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
  if (n < kLeastSamples || peak < kLeastPeak)
    return tl::unexpected(
        i18n::tr("не слышно речи в микрофоне «{device_name}» — выберите другой в настройках",
                 {{"device_name", device}}));
  presence::set_voice_state("transcribe", i18n::tr("Распознаю…"));

  const Settings settings = load_settings();
  std::optional<std::string> language;
  bool detect = false;
  const std::optional<std::string> chosen = setting_text(settings, "voice_lang");
  if (chosen && is_speech_language(*chosen)) {
    language = *chosen;
  } else if (chosen && *chosen == "auto") {
    detect = true;
  } else if (std::optional<std::string> system = system_speech_language()) {
    language = *system;
  } else {
    detect = true;
  }
  const std::string learned = setting_str(settings, "voice_lang_learned", "");
  if (detect && !learned.empty()) language = learned;

  const os::SteadyTime started = os::clock().now();
  tl::expected<whisper::Transcript, std::string> r = recognize(samples, language);
  if (!r) return tl::unexpected(r.error());
  if (r->text.empty() && detect && language) {
    r = recognize(samples, std::nullopt);
    if (!r) return tl::unexpected(r.error());
    language.reset();
  }
  if (detect && r->language && *r->language != learned)
    (void)set_setting("voice_lang_learned", Settings(*r->language));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(os::clock().now() - started).count();
  os::write_stderr(fmt::format("talvoro: voice: recognised in {} ms (language: {})\n", ms,
                               language ? *language : std::string("detected")));
  if (r->text.empty()) return tl::unexpected(i18n::tr("не разобрал слов, попробуйте ещё раз"));

  std::string command;
  std::optional<os::WindowHandle> target;
  const std::string spoken(skip_leading(r->text, is_white_space));
  const std::string lower = to_lower(spoken);
  const SpokenNamePair* named = nullptr;
  for (const SpokenNamePair& pair : spoken_name_pairs()) {
    if (lower.rfind(pair.spoken, 0) != 0) continue;
    std::size_t after = pair.spoken.size();
    if (after < lower.size() && !is_speech_separator(next_code_point(lower, after))) continue;
    named = &pair;
    break;
  }
  if (named) {
    // The name's length in the recognised text: lower-casing may change byte counts, so count
    // code points.
    const std::size_t name_chars = utf8_length(named->spoken);
    command = command_after(std::string_view(spoken).substr(utf8_prefix(spoken, name_chars).size()));
    if (command.empty())
      return tl::unexpected(i18n::tr("после «{named}» нет команды", {{"named", named->display}}));
    target = find_named_window(named->display);
    if (!target)
      return tl::unexpected(
          i18n::tr("не нашёл окно {named} — откройте его и повторите", {{"named", named->display}}));
  } else {
    command = r->text;
    if (presence::presence_live()) {
      target = activity::ai_client_in_front();
    } else {
      const std::vector<os::WindowHandle> windows = list_app_windows();
      if (!windows.empty()) target = windows.front();
    }
    if (!target) return tl::unexpected(i18n::tr("не нашёл окно чата ИИ — откройте его и повторите"));
  }
  if (window && window != *target && setting_bool(settings, "answer_panel"))
    command += voice_source_note(window);
  const bool send = setting_bool(settings, "voice_send");
  // The text itself stays out of the log: it may hold anything the user said.
  log_line(fmt::format("voice: command of {} characters -> {} ({})", utf8_length(command),
                       first_chars(wm::window_title(*target), 50), wm::window_app_name(*target)));
  if (tl::expected<void, std::string> sent = send_to_chat(*target, command, send, window); !sent) return sent;
  VoiceControl& vc = voice_control();
  {
    std::lock_guard lock(vc.last_command_mutex);
    vc.last_command = command;
  }
  {
    std::lock_guard lock(vc.last_error_mutex);
    vc.last_error.clear();
  }
  const std::string v0 = send ? i18n::tr("Отправлено") : i18n::tr("Вставлено");
  presence::set_voice_state("sent",
                            i18n::tr("{v0} в «{title}»: {text}",
                                     {{"v0", v0}, {"title", title_or_exe(*target, 40)}, {"text", command}}));
  return {};
}

}  // namespace talvoro::voice
