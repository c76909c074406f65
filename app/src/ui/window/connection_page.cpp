// The Connection page: one-click connection of the AI clients installed here, the prompt for any
// other AI, and the address and key for setting a client up by hand.

#include <algorithm>

#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/connect.h"
#include "clients/connect_prompt.h"
#include "clients/key_renewal.h"
#include "config/port.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "gfx/text_layout.h"
#include "ui/loop/ui_app.h"
#include "ui/sys/clipboard.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_workers.h"
#include "ui/window/pages.h"
#include "ui/window/wrap_cache.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;
using namespace std::chrono_literals;

constexpr ThemeColor kGreen{0x3B6D11, 0xC0DD97};
constexpr ThemeColor kAmber{0x854F0B, 0xFAC775};
constexpr ThemeColor kRed{0xA32D2D, 0xF09595};
constexpr auto kCopiedFor = 1800ms;
constexpr auto kCopiedRedraw = 1900ms;

constexpr const char* kCardText =
    "Talvoro сам пропишет себя в настройки выбранной программы. Остальные настройки не меняются, копия "
    "исходного файла сохраняется рядом.";
constexpr const char* kPromptText =
    "Для любого другого ИИ: скопируйте текст и отправьте ему. Если ИИ умеет сам подключать MCP-серверы, он "
    "подключится; если нет — скажет, куда и что вставить.";
constexpr const char* kNewKeyQuestion =
    "Сделать новый ключ доступа?\n\nПриложения, подключённые на этой странице, получат его сами (их нужно "
    "перезапустить). Подключённые вручную перестанут работать, пока вы не вставите им новый ключ.";

// What a row shows and offers for its status word.
struct RowLook {
  const char* status;
  ThemeColor colour;
  const char* button;
  ButtonStyle style;
  bool connects;
};

RowLook row_look(std::string_view word) {
  if (word == "on") return {"Подключено", kGreen, "Отключить", ButtonStyle::Outlined, false};
  if (word == "outdated") return {"Старые настройки", kAmber, "Обновить", ButtonStyle::Primary, true};
  if (word == "error") return {"Файл настроек не читается", kRed, "Подключить", ButtonStyle::Primary, true};
  return {"Не подключено", palette::kTertiaryText, "Подключить", ButtonStyle::Primary, true};
}

struct PendingAction {
  std::string client_id;
  bool connect = true;
};

// Connects or disconnects the client and reloads the rows; the note tells how it went.
void run_action(WindowPageState& page, const PendingAction& action) {
  for (const clients::ClientSpec& spec : clients::client_catalogue()) {
    if (spec.id != action.client_id) continue;
    const std::string name(spec.display_name);
    const std::vector<i18n::TrArg> args{{"name", name}, {"restart", spec.restart_hint}};
    Result<void> done =
        action.connect ? clients::connect_client(spec, server_url()) : clients::disconnect_client(spec);
    if (done)
      page.notice = {action.connect ? tr("Готово: Talvoro добавлен в {name}. {restart}", args)
                                    : tr("Talvoro убран из {name}. {restart}", args),
                     true};
    else
      page.notice = {done.error().message, false};
    page.client_rows = clients::client_states();
    return;
  }
}

// The first card; its height.
float draw_clients_card(WindowPageState& page, WidgetContext& ctx, float cx, float w) {
  gfx::Painter& p = ctx.painter;
  const bool dark = ctx.dark;
  const float tx = cx + 48, tw = w - 96;
  const std::string description = tr(kCardText);
  std::vector<const clients::ClientState*> rows;
  std::string missing;
  for (const clients::ClientState& c : page.client_rows) {
    if (c.status != "missing") {
      rows.push_back(&c);
      continue;
    }
    if (!missing.empty()) missing += ", ";
    missing += c.display_name;
  }
  const float description_lines = static_cast<float>(cached_wrap(13, description, tw).size());
  const float note_lines =
      page.notice.text.empty() ? 0 : static_cast<float>(gfx::wrap_text(12, page.notice.text, tw).size());
  const float height = 44 + 19 * description_lines + 10 +
                       36 * static_cast<float>(std::max<std::size_t>(rows.size(), 1)) +
                       (missing.empty() ? 0 : 28) + (page.notice.text.empty() ? 0 : 17 * note_lines + 4) + 14;
  draw_bordered_panel(p, dark, gfx::Rect{cx + 28, 46, w - 56, height});

  text_at(p, tx, 68, FontKind::Bold, 15, tr("Подключить в один клик"), palette::kPrimaryText.on(dark));
  float o = 84 + draw_cached_paragraph(p, dark, tx, 84, tw, 13, description, palette::kSecondaryText) + 10;
  std::optional<PendingAction> pending;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const clients::ClientState& row = *rows[k];
    const float y = o + 18 + 36 * static_cast<float>(k);
    const RowLook look = row_look(row.status);
    text_at(p, tx, y, FontKind::Bold, 13, row.display_name, palette::kPrimaryText.on(dark));
    text_at(p, tx + 170, y, FontKind::Regular, 12, tr(look.status), look.colour.on(dark));
    // "Обновить" here updates a client's entry; on the Screen map page the same word rescans.
    if (push_button(ctx, gfx::Rect{cx + w - 178, y - 15, 130, 30}, i18n::tr_in("client", look.button),
                    look.style, std::nullopt, true))
      pending = PendingAction{std::string(row.id), look.connects};
  }
  o += 36 * static_cast<float>(rows.size());
  if (rows.empty()) {
    text_at(p, tx, o + 18, FontKind::Regular, 13,
            tr("Не нашёл на этом компьютере знакомых ИИ-программ — используйте промт ниже."),
            palette::kSecondaryText.on(dark));
    o += 36;
  }
  if (!missing.empty()) {
    text_at(p, tx, o + 14, FontKind::Regular, 12,
            gfx::ellipsize(FontKind::Regular, 12, tr("Не установлены: ") + missing, tw),
            palette::kTertiaryText.on(dark));
    o += 28;
  }
  if (!page.notice.text.empty()) {
    const ThemeColor colour = page.notice.success ? kGreen : kRed;
    draw_paragraph(p, dark, tx, o + 4, tw, 12, page.notice.text, colour.light, colour.dark);
  }
  // The note and the rows of this frame are drawn; the next frame shows the outcome.
  if (pending) run_action(page, *pending);
  return height;
}

void draw_prompt_card(WindowPageState& page, WidgetContext& ctx, float cx, float w, float top, float height) {
  gfx::Painter& p = ctx.painter;
  const bool dark = ctx.dark;
  const float tx = cx + 48, tw = w - 96;
  draw_bordered_panel(p, dark, gfx::Rect{cx + 28, top, w - 56, height});

  const os::SteadyTime now = os::clock().now();
  const bool copied = page.prompt_copied_at && now - *page.prompt_copied_at < kCopiedFor;
  if (push_button(ctx, gfx::Rect{cx + w - 218, top + 16, 170, 38},
                  copied ? tr("Скопировано") : tr("Скопировать"), ButtonStyle::Primary,
                  copied ? "check" : "copy", true)) {
    clipboard_set_text(page.connect_prompt);
    page.prompt_copied_at = now;
    start_post_after_delay(kCopiedRedraw, UiEvent::of(UiEventTag::Redraw));
  }
  text_at(p, tx, top + 33, FontKind::Bold, 15, tr("Промт для подключения MCP"),
          palette::kPrimaryText.on(dark));
  const float text_height =
      draw_cached_paragraph(p, dark, tx, top + 62, tw, 13, tr(kPromptText), palette::kSecondaryText);
  const float box_top = top + 62 + text_height + 12;
  const float box_height = std::max(top + height - 20 - box_top, 40.0f);
  p.fill_round_rect(non_negative(gfx::Rect{tx, box_top, tw, box_height}), 10, palette::kSoftSurface.on(dark),
                    255);

  const gfx::Rect view{tx + 12, box_top + 10, std::max(tw - 24, 0.0f), std::max(box_height - 20, 0.0f)};
  if (std::abs(view.w - page.prompt_wrap_width) > 0.5f) {
    page.prompt_lines = gfx::wrap_text(13, page.shown_prompt, view.w - 14);
    page.prompt_wrap_width = view.w;
  }
  scroll_area(ctx, "prompt", view, [&] {
    return gfx::draw_visible_lines(p, dark, view.x, view.y, page.prompt_lines, FontKind::Regular, 13);
  });
}

// A muted copy button with the copy icon only, 28 x 24.
bool copy_button(WidgetContext& ctx, float x, float top) {
  return push_button(ctx, gfx::Rect{x, top, 28, 24}, "", ButtonStyle::Muted, "copy", true);
}

void draw_address_row(WindowPageState& page, WidgetContext& ctx, float cx, float w, float h) {
  gfx::Painter& p = ctx.painter;
  const bool dark = ctx.dark;
  const float y = h - 30, top = h - 42;
  const float label = text_at(p, cx + 16, y, FontKind::Regular, 12, tr("Адрес сервера для ручной настройки:"),
                              palette::kTertiaryText.on(dark));
  const std::string url = server_url();
  const float url_x = cx + 16 + label + 8;
  const float url_width = text_at(p, url_x, y, FontKind::Regular, 12, url, palette::kSecondaryText.on(dark));
  const float url_copy = url_x + url_width + 4;
  if (copy_button(ctx, url_copy, top)) clipboard_set_text(url);

  const float lx = url_copy - cx + 46;
  const float key_width = gfx::text_width(FontKind::Regular, 12, page.key_preview);
  const std::string key_label =
      gfx::ellipsize(FontKind::Regular, 12, tr("Ключ доступа (заголовок Authorization):"),
                     std::max(w - 16 - lx - 144 - key_width, 40.0f));
  const float key_label_width =
      text_at(p, cx + lx, y, FontKind::Regular, 12, key_label, palette::kTertiaryText.on(dark));
  const float key_x = cx + lx + key_label_width + 8;
  text_at(p, key_x, y, FontKind::Regular, 12, page.key_preview, palette::kSecondaryText.on(dark));
  const float key_copy = key_x + key_width + 4;
  if (copy_button(ctx, key_copy, top)) clipboard_set_text("Bearer " + clients::shown_key());

  const std::string new_key = tr("Новый ключ");
  const gfx::Rect renew{key_copy + 36, top, gfx::text_width(FontKind::Regular, 12, new_key) + 20, 24};
  if (push_button(ctx, renew, new_key, ButtonStyle::Outlined, std::nullopt, true))
    confirm_then_run(tr(kNewKeyQuestion), page.main_handle,
                     [](UiApp& app) { clients::renew_access_key(app.page_state); });
}

}  // namespace

void draw_connection_page(UiApp& app, WidgetContext& ctx, const gfx::Rect& content) {
  WindowPageState& page = app.page_state;
  const float cx = content.x, w = content.w, h = content.h;
  text_at(ctx.painter, cx + 14, 28, FontKind::Bold, 20, tr("Подключение"),
          palette::kPrimaryText.on(ctx.dark));
  const float first = draw_clients_card(page, ctx, cx, w);
  const float second_top = 46 + first + 12;
  draw_prompt_card(page, ctx, cx, w, second_top, std::max(h - (46 + first) - 64, 150.0f));
  draw_address_row(page, ctx, cx, w, h);
}

}  // namespace talvoro::ui
