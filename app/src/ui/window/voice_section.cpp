#include "ui/window/voice_section.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "answer/voice_key_label.h"
#include "base/utf.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "gfx/fonts.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_workers.h"
#include "ui/window/settings_rows.h"
#include "voice/voice_control.h"
#include "voice/voice_settings.h"
#include "voicemodel/download.h"
#include "voicemodel/download_state.h"
#include "voicemodel/model_files.h"
#include "voicemodel/voice_model.h"

namespace talvoro::ui {

namespace {

using i18n::tr;
using voicemodel::DownloadState;

constexpr float kListHeight = 34;
constexpr ThemeColor kTrack{0xF0F0EE, 0x2E2E32};

struct SpeechLanguage {
  const char* code;
  const char* native;
};
constexpr std::array<SpeechLanguage, 27> kLanguageNames{{
    {"ru", "Русский"}, {"en", "English"},  {"uk", "Українська"}, {"be", "Беларуская"}, {"kk", "Қазақша"},
    {"de", "Deutsch"}, {"fr", "Français"}, {"es", "Español"},    {"it", "Italiano"},   {"pt", "Português"},
    {"pl", "Polski"},  {"cs", "Čeština"},  {"tr", "Türkçe"},     {"nl", "Nederlands"}, {"sv", "Svenska"},
    {"fi", "Suomi"},   {"lt", "Lietuvių"}, {"lv", "Latviešu"},   {"et", "Eesti"},      {"ka", "ქართული"},
    {"hy", "Հայերեն"}, {"he", "עברית"},    {"ar", "العربية"},    {"hi", "हिन्दी"},      {"zh", "中文"},
    {"ja", "日本語"},  {"ko", "한국어"},
}};

constexpr const char* kTargets[] = {"Claude",  "ChatGPT",  "DeepSeek", "Codex",      "Cursor",
                                    "VS Code", "Windsurf", "Gemini",   "Perplexity", "Терминал"};

std::optional<std::string> native_name(std::string_view code) {
  for (const SpeechLanguage& l : kLanguageNames)
    if (code.size() == 2 && code == l.code) return std::string(l.native);
  return std::nullopt;
}

// A list of labels and the values a pick stores; the shown entry is the first whose value matches.
struct Choices {
  std::vector<std::string> labels;
  std::vector<std::string> values;
  std::size_t shown(std::string_view stored) const {
    const auto it = std::find(values.begin(), values.end(), stored);
    return it == values.end() ? 0 : static_cast<std::size_t>(it - values.begin());
  }
};

// One list row; the stored value of the entry picked this frame.
std::optional<std::string> list_row(SectionLayout& s, WidgetContext& ctx, std::string_view id,
                                    std::string_view title, std::string_view help, float cw,
                                    const Choices& choices, std::string_view stored) {
  const gfx::Rect box = control_row(s, ctx, title, help, cw, kListHeight, kListHeight);
  const std::optional<std::size_t> picked = dropdown(ctx, id, box, choices.labels, choices.shown(stored));
  if (!picked || *picked >= choices.values.size()) return std::nullopt;
  return choices.values[*picked];
}

Choices key_choices() {
  Choices c;
  for (const voice::VoiceKey& k : voice::VOICE_KEYS) {
    c.labels.push_back(voice::voice_key_label(k.name));
    c.values.emplace_back(k.name);
  }
  return c;
}

Choices target_choices() {
  Choices c{{tr("Автоматически")}, {""}};
  for (const char* t : kTargets) {
    c.labels.emplace_back(t);
    c.values.emplace_back(t);
  }
  return c;
}

Choices microphone_choices(const std::vector<std::string>& microphones) {
  Choices c{{tr("Как в Windows (по умолчанию)")}, {""}};
  for (const std::string& m : microphones) {
    c.labels.push_back(m);
    c.values.push_back(m);
  }
  return c;
}

Choices language_choices(const std::string& learned) {
  Choices c;
  const std::optional<std::string> system = voice::system_speech_language();
  c.labels.push_back(system ? tr("Как в системе ({v1})", {{"v1", native_name(*system).value_or(*system)}})
                            : tr("Как в системе (определять по речи)"));
  c.values.emplace_back("");
  c.labels.push_back(learned.empty() ? tr("Определять по речи (медленнее)")
                                     : tr("Определять по речи (запомнен: {v1})",
                                          {{"v1", native_name(learned).value_or(learned)}}));
  c.values.emplace_back("auto");
  for (const SpeechLanguage& l : kLanguageNames) {
    c.labels.emplace_back(l.native);
    c.values.emplace_back(l.code);
  }
  return c;
}

std::string model_size() {
  return voicemodel::model_size_text(static_cast<double>(voicemodel::model_total_bytes()));
}

double done_share(std::uint64_t done) {
  return std::min(static_cast<double>(done) / static_cast<double>(voicemodel::model_total_bytes()), 1.0);
}

}  // namespace

std::string voice_progress_text(std::uint64_t done, double speed) {
  const double total = static_cast<double>(voicemodel::model_total_bytes());
  const double r = speed > 1 ? (total - static_cast<double>(done)) / speed : 0;
  std::string eta;
  if (r > 0) {
    const auto whole = static_cast<std::int64_t>(r);
    eta = tr(", осталось ~{v1} мин {v3} с",
             {{"v1", fmt::format("{}", whole / 60)}, {"v3", fmt::format("{}", whole % 60)}});
  }
  return tr("Скачиваю модель голоса: {v1:.0f}% ({v3} из {v5}), {v7:.1f} МБ/с{eta}",
            {{"v1", fmt::format("{:.0f}", done_share(done) * 100)},
             {"v3", voicemodel::model_size_text(static_cast<double>(done))},
             {"v5", model_size()},
             {"v7", fmt::format("{:.1f}", speed / 1'000'000)},
             {"eta", eta}});
}

std::string voice_status_text() {
  const DownloadState state = voicemodel::download_state();
  const bool present = voicemodel::voice_model_present();
  voicemodel::ModelDownload& download = voicemodel::model_download();
  if ((state == DownloadState::None || state == DownloadState::Ready) && present) {
    voice::VoiceControl& vc = voice::voice_control();
    if (!vc.enabled.load())
      return tr("Выключено. Распознавание речи работает на этом компьютере, звук никуда не отправляется.");
    if (vc.hook_failed.load())
      return tr("Клавиша голоса не работает: Windows не дала поставить перехватчик клавиатуры.");
    voicemodel::VoiceModelState& model = voicemodel::voice_model_state();
    if (const std::string error = model.error(); !error.empty())
      return tr("Ошибка: {error}", {{"error", error}});
    // A runtime that does not load fails the first command: say so before it is spoken.
    if (!model.engine() && !model.loading.load()) {
      if (const std::string failure = voicemodel::runtime_failure(); !failure.empty())
        return tr("Ошибка: {error}", {{"error", failure}});
    }
    if (model.loading.load()) return tr("Загружаю модель распознавания речи…");
    const std::string key_name = voice::voice_key_label(setting_str(load_settings(), "voice_key", "rctrl"));
    std::string text;
    if (const auto engine = model.engine())
      text = tr("Готово: Whisper на {device}. Зажмите {key_name} и говорите.",
                {{"device", engine->device}, {"key_name", key_name}});
    else
      text =
          tr("Готово. Зажмите {key_name} и говорите: модель загрузится в память при первой команде (первая "
             "фраза после паузы — на 2–3 с дольше) и выгрузится через 10 минут без команд.",
             {{"key_name", key_name}});
    if (const std::string last_error = vc.error(); !last_error.empty())
      text += tr("  Последняя попытка: {last_error}", {{"last_error", last_error}});
    else if (const std::string last = vc.command(); !last.empty())
      text += tr("  Последняя команда: «{v1}»", {{"v1", std::string(utf8_prefix(last, 60))}});
    return text;
  }
  switch (state) {
    case DownloadState::Downloading:
      return voice_progress_text(download.bytes_done.load(), download.speed());
    case DownloadState::Verifying:
      return tr("Проверяю скачанную модель…");
    case DownloadState::Failed:
      return tr("Не удалось скачать модель голоса: {error}. Нажмите «Скачать модель», докачка продолжится.",
                {{"error", download.failure()}});
    case DownloadState::Cancelled:
      return tr("Скачивание остановлено. «Скачать модель» продолжит с того же места.");
    default:
      break;
  }
  if (voicemodel::voice_model_present()) return tr("Модель голоса скачана ({v1}).", {{"v1", model_size()}});
  return tr("Для голосовых команд нужна модель распознавания речи ({v1}), она скачивается один раз.",
            {{"v1", model_size()}});
}

float draw_voice_section(WidgetContext& ctx, float x, float y, float width,
                         std::optional<os::WindowHandle> owner, const std::vector<std::string>& microphones) {
  const Settings settings = load_settings();
  const float w = width;
  SectionLayout s = section_header(ctx, x, y, w, tr("Голосовые команды"));

  const std::string stored_key = setting_str(settings, "voice_key", "rctrl");
  const bool was_on = setting_bool(settings, "voice", false);
  bool on = was_on;
  feature_row(
      s, ctx, tr("Голосовые команды"),
      tr("зажмите {v1}, скажите команду, отпустите — текст уйдёт в чат ИИ (он виден на плашке). Другое "
         "приложение: начните с его имени, «Курсор, …»",
         {{"v1", voice::voice_key_label(stored_key)}}),
      on);
  if (on != was_on) {
    set_setting("voice", on);
    voice::apply_voice_settings();
    const DownloadState state = voicemodel::download_state();
    if (on && !voicemodel::voice_model_present() && state != DownloadState::Downloading &&
        state != DownloadState::Verifying)
      confirm_then_run(
          tr("Для голосовых команд нужна модель распознавания речи ({v1}). Скачать её сейчас?\n\nОна "
             "скачивается один раз и работает на этом компьютере: звук никуда не отправляется.",
             {{"v1", model_size()}}),
          owner, [](UiApp&) { voicemodel::start_model_download(); });
  }

  if (auto key = list_row(s, ctx, "vkey", tr("Клавиша голоса"), "", 220, key_choices(), stored_key)) {
    set_setting("voice_key", *key);
    voice::apply_voice_settings();
  }
  if (auto target =
          list_row(s, ctx, "vtarget", tr("Куда по умолчанию"),
                   tr("если сейчас работает ИИ-агент — в его окно; иначе в чат ИИ на экране, затем сюда"),
                   220, target_choices(), setting_str(settings, "voice_target", "")))
    set_setting("voice_target", *target);
  bool send = setting_bool(settings, "voice_send", true);
  const bool was_send = send;
  toggle_row(s, ctx, tr("Отправлять сразу"),
             tr("выключите, чтобы только вставлять текст и проверять перед отправкой"), send);
  if (send != was_send) set_setting("voice_send", send);
  const float wide = std::min(0.45f * w, 360.0f);
  if (auto mic = list_row(s, ctx, "vmic", tr("Микрофон"), "", wide, microphone_choices(microphones),
                          setting_str(settings, "voice_mic", "")))
    set_setting("voice_mic", *mic);
  if (auto lang = list_row(s, ctx, "vlang", tr("Язык речи"), "", wide,
                           language_choices(setting_str(settings, "voice_lang_learned", "")),
                           setting_str(settings, "voice_lang", "")))
    set_setting("voice_lang", *lang);

  float cy = s.cursor_y;
  cy += draw_paragraph(ctx.painter, ctx.dark, x + 16, cy, w - 32, 12, voice_status_text(),
                       palette::kTertiaryText.light, palette::kTertiaryText.dark) +
        8;

  const DownloadState state = voicemodel::download_state();
  if (state == DownloadState::Downloading || state == DownloadState::Verifying) {
    const float bw = std::min(w - 160, 360.0f);
    const double share = done_share(voicemodel::model_download().bytes_done.load());
    ctx.painter.fill_round_rect(gfx::Rect{x + 16, cy + 11, bw, 8}, 4, kTrack.on(ctx.dark), 255);
    ctx.painter.fill_round_rect(gfx::Rect{x + 16, cy + 11, std::max(static_cast<float>(share) * bw, 8.0f), 8},
                                4, palette::kAccent.on(ctx.dark), 255);
    if (push_button(ctx, gfx::Rect{x + 16 + bw + 12, cy, 110, 30}, tr("Отменить"), ButtonStyle::Outlined,
                    std::nullopt, true))
      voicemodel::cancel_model_download();
  } else if (voicemodel::voice_model_present()) {
    if (push_button(ctx, gfx::Rect{x + 16, cy, 150, 30}, tr("Удалить модель"), ButtonStyle::Outlined,
                    std::nullopt, true))
      confirm_then_run(tr("Удалить модель голоса и освободить {v1}?\nГолосовые команды выключатся.",
                          {{"v1", model_size()}}),
                       owner, [](UiApp&) { voicemodel::delete_voice_model(voice::apply_voice_settings); });
  } else {
    const std::string label = tr("Скачать модель ({v1})", {{"v1", model_size()}});
    float label_width = 0;
    for (std::size_t pos = 0; pos < label.size();) {
      const char32_t c = next_code_point(label, pos);
      label_width += gfx::char_advance(gfx::face_for_char(gfx::FontKind::Regular, c), c, 13);
    }
    if (push_button(ctx, gfx::Rect{x + 16, cy, label_width + 40, 30}, label, ButtonStyle::Outlined,
                    std::nullopt, true))
      voicemodel::start_model_download();
  }
  s.cursor_y = cy + 36;
  return end_section(ctx, s);
}

}  // namespace talvoro::ui
