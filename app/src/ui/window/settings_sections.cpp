// The Settings page's body: the capture and recognition card, the voice section, the behaviour card
// and the server card. The rows change only the form, apart from the language, which is stored at
// once, and the administrator switch, which moves only once the user confirmed.

#include "ui/window/settings_sections.h"

#include "config/settings.h"
#include "i18n/tr.h"
#include "gfx/text_layout.h"
#include "ui/loop/ui_app.h"
#include "ui/widgets/widgets.h"
#include "ui/window/admin_rights.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_workers.h"
#include "ui/window/settings_rows.h"
#include "ui/window/voice_section.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;

constexpr float kFieldWidth = 90, kFieldHeight = 30;
constexpr float kDropdownWidth = 220, kDropdownHeight = 34;
constexpr float kBlockHeight = 90;

void number_row(SectionLayout& layout, WidgetContext& ctx, const char* title, const char* help,
                const char* id, std::string& value) {
  const gfx::Rect field =
      control_row(layout, ctx, tr(title), tr(help), kFieldWidth, kFieldHeight, kFieldHeight);
  (void)text_field(ctx, id, field, value, FontKind::Regular, "", false);
}

// The dropdown's choice this frame.
std::optional<std::size_t> dropdown_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title,
                                        std::string_view help, const char* id,
                                        const std::vector<std::string>& items, std::size_t selected) {
  const gfx::Rect box =
      control_row(layout, ctx, title, help, kDropdownWidth, kDropdownHeight, kDropdownHeight);
  return dropdown(ctx, id, box, items, selected);
}

float capture_section(SettingsForm& form, WidgetContext& ctx, float x, float y, float w) {
  SectionLayout s = section_header(ctx, x, y, w, tr("Захват и распознавание"));
  number_row(s, ctx, "Частота захвата", "кадров в секунду, когда экран меняется", "fps", form.fps);
  number_row(s, ctx, "Частота в простое", "когда на экране ничего не происходит", "idle", form.idle_fps);
  const std::vector<std::string> modes{tr("Авто"), tr("Всегда"), tr("Выключен")};
  const gfx::Rect modes_at = control_row(s, ctx, tr("Распознавание текста (OCR)"),
                                         tr("Читает текст с экрана. Авто — только в окнах почти без "
                                            "элементов (игры). Всегда — везде, медленнее. "
                                            "Выключен — текст не читается."),
                                         segmented_width(modes), kFieldHeight, kFieldHeight);
  if (std::optional<std::size_t> mode = segmented(ctx, modes_at.x, modes_at.y, modes, form.ocr))
    form.ocr = *mode;
  toggle_row(s, ctx, tr("Нейросетевой детектор (GPU)"),
             tr("Точнее находит кнопки и значки, считает на видеокарте. Выключен — хуже видит значки."),
             form.detector);
  feature_row(
      s, ctx, tr("Поиск кнопок по картинке"),
      tr("Если программа не отдаёт свой список кнопок, они ищутся по картинке экрана. Выключен — только "
         "текст."),
      form.hybrid);
  return end_section(ctx, s);
}

// The language is stored the moment it is chosen; a restart is offered.
void language_row(SectionLayout& s, WidgetContext& ctx, SettingsForm& form,
                  std::optional<os::WindowHandle> owner) {
  const std::vector<std::string> languages{tr("Как в системе"), "Русский", "English"};
  const std::optional<std::size_t> chosen = dropdown_row(
      s, ctx, "Язык / Language", tr("применяется после перезапуска"), "lang", languages, form.language);
  if (!chosen || *chosen == form.language || *chosen >= kLanguageChoices.size()) return;
  form.language = *chosen;
  set_setting("language", std::string(kLanguageChoices[*chosen]));
  confirm_then_run(tr("Язык интерфейса изменится после перезапуска. Перезапустить сейчас?"), owner,
                   [](UiApp&) { post_restart(); });
}

// The switch stays as it is until the user confirmed and the change was made.
void admin_row(SectionLayout& s, WidgetContext& ctx, const SettingsForm& form,
               std::optional<os::WindowHandle> owner) {
  bool shown = form.admin_rights;
  toggle_row(
      s, ctx, tr("Права администратора"),
      tr("Нужны, чтобы ИИ мог нажимать и печатать в программах, запущенных от имени администратора: "
         "установщиках, некоторых играх и системных утилитах. Без них Windows молча отбрасывает действия "
         "Talvoro в таких окнах. Включение один раз попросит подтверждение Windows и перезапустит Talvoro; "
         "дальше он запускается с этими правами сам. Программы, которые открывает ИИ, всё равно "
         "запускаются без них."),
      shown);
  if (shown == form.admin_rights) return;
  const bool wanted = shown;
  confirm_then_run(tr(admin_rights_question(wanted)), owner,
                   [wanted](UiApp& app) { toggle_admin_autostart(wanted, app); });
}

float behaviour_section(SettingsForm& form, WidgetContext& ctx, float x, float y, float w,
                        std::optional<os::WindowHandle> owner) {
  SectionLayout s = section_header(ctx, x, y, w, tr("Поведение"));
  toggle_row(s, ctx, tr("Плашка «агент работает»"), tr("можно перетаскивать мышью"), form.indicator);
  toggle_row(s, ctx, tr("Аварийный стоп Ctrl+Esc"), tr("работает, пока агент активен"), form.hotkey);
  toggle_row(s, ctx, tr("Запускать свёрнутым в {TRAY_NAME}", {{"TRAY_NAME", tr("трей")}}), "",
             form.start_hidden);
  toggle_row(s, ctx, tr("Запускать вместе с Windows"), "", form.autostart);
  toggle_row(s, ctx, tr("Ответы ИИ поверх игр"), tr("панель с текстом и картинками у края экрана"),
             form.answer_panel);
  const std::vector<std::string> keys{
      tr("правый Ctrl"), tr("правый Alt"), tr("правый Shift"), "Caps Lock", "F13", "Pause"};
  if (std::optional<std::size_t> key = dropdown_row(
          s, ctx, tr("Клавиша панели ответа"),
          tr("зажмите и ведите мышью: прокрутка, клик по картинке; короткое нажатие закрывает панель"),
          "akey", keys, form.answer_key);
      key && *key < keys.size())
    form.answer_key = *key;
  toggle_row(
      s, ctx, tr("Видны в демонстрации экрана"),
      tr("плашку, панель ответа и подсветку увидят Discord, OBS, Zoom; на скриншотах их увидит и сам ИИ "
         "(текст под ними из карты убирается)"),
      form.share_overlays);
  toggle_row(
      s, ctx, tr("Разрешать ИИ брать мышь и фокус"),
      tr("когда действие нельзя сделать в фоне: на миг, с уведомлением на плашке; выключено — ИИ попросит "
         "вас"),
      form.allow_takeover);
  language_row(s, ctx, form, owner);
  admin_row(s, ctx, form, owner);
  return end_section(ctx, s);
}

float server_section(SettingsForm& form, WidgetContext& ctx, float x, float y, float w) {
  SectionLayout s = section_header(ctx, x, y, w, tr("Сервер и защита"));
  number_row(s, ctx, "Порт MCP (HTTP)", "новый порт заработает после перезапуска", "port", form.port);
  const float top = s.cursor_y + 6;
  const std::string caption = gfx::ellipsize(
      FontKind::Regular, 12,
      tr("Чёрный список программ — по одной на строку. Tarkov и BattlEye заблокированы всегда"), w - 32);
  text_at(ctx.painter, x + 16, top + 9, FontKind::Regular, 12, caption, palette::kSecondaryText.on(ctx.dark));
  (void)text_field(ctx, "block", gfx::Rect{x + 16, top + 22, w - 32, kBlockHeight}, form.block,
                   FontKind::Mono, "", true);
  // The card ends 16 px below the field, as below any row.
  s.cursor_y = top + 22 + kBlockHeight + 12;
  return end_section(ctx, s);
}

}  // namespace

float draw_settings_sections(SettingsForm& form, std::optional<os::WindowHandle> owner,
                             const std::vector<std::string>& microphones, WidgetContext& ctx,
                             const gfx::Rect& content) {
  const float x = content.x + 14, w = content.w - 28;
  const float first = capture_section(form, ctx, x, content.y, w);
  const float voice = draw_voice_section(ctx, x, first + 12, w, owner, microphones);
  const float second = behaviour_section(form, ctx, x, voice + 12, w, owner);
  const float third = server_section(form, ctx, x, second + 12, w);
  return third - content.y + 8;
}

}  // namespace talvoro::ui
