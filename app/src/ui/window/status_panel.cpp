// The compact status panel beside the tray: the agent's status, three mode tiles, the last three
// actions and the way into the main window.

#include <algorithm>
#include <string>
#include <vector>

#include "config/element_source.h"
#include "config/settings.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "map/engine_settings.h"
#include "gfx/icons.h"
#include "gfx/text_layout.h"
#include "ui/loop/page_state.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/window_drawers.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;

constexpr std::size_t kRecentShown = 3;

const char* chip_text(std::string_view word) {
  if (word == "ask") return "ждёт вас";
  if (word == "busy") return "работает";
  if (word == "stop") return "остановлен";
  if (word == "done") return "готово";
  if (word == "think") return "думает";
  if (word == "paused") return "пауза";
  return "ждёт";
}

const char* tool_icon(std::string_view tool) {
  if (tool == "click") return "pointer";
  if (tool == "press" || tool == "type_text") return "keyboard";
  if (tool == "screen") return "search";
  if (tool == "highlight") return "eye";
  if (tool == "screenshot") return "image";
  return "chevron";
}

// Saves the source and switches the map to it; a changed source empties the map, so that the
// next read scans anew.
void choose_source(std::string_view word) {
  set_setting("source", std::string(word));
  if (map::Engine* engine = map::engine_if_created())
    map::set_element_source(*engine, word);
  else
    talvoro::set_element_source(word);
}

}  // namespace

bool toggle_tile(WidgetContext& ctx, const gfx::Rect& rect, std::string_view icon, std::string_view label,
                 bool on) {
  gfx::Painter& p = ctx.painter;
  const bool hovered = widget_hovered(ctx, rect);
  if (hovered) ctx.hovered_clickable = true;
  const gfx::Color fill = on        ? themed(ctx.dark, 0xE6F1FB, 0x14304F)
                          : hovered ? themed(ctx.dark, 0xE4E3DF, 0x2C2C30)
                                    : themed(ctx.dark, 0xF0F0EE, 0x2E2E32);
  p.fill_round_rect(rect, 10, fill, 255);
  const gfx::Color content = on ? themed(ctx.dark, 0x0C447C, 0xB5D4F4) : palette::kSecondaryText.on(ctx.dark);
  gfx::draw_icon(p, icon, rect.x + rect.w / 2 - 12, rect.y + 13, 24, content);
  const float width = gfx::text_width(FontKind::Regular, 12, label);
  text_at(p, rect.x + (rect.w - width) / 2, rect.y + 56, FontKind::Regular, 12, label, content);
  return widget_clicked(ctx, rect);
}

std::optional<Page> draw_status_panel(float spinner_angle, WidgetContext& ctx, const AgentStatus& status,
                                      const std::optional<std::string>& capture_failure) {
  gfx::Painter& p = ctx.painter;
  const bool dark = ctx.dark;
  const float w = static_cast<float>(p.width()) / p.scale();
  const float h = static_cast<float>(p.height()) / p.scale();
  p.fill_rect({0, 0, w, h}, palette::kPanelSurface.on(dark));

  const StatusColors c = status_colors(status_class(status.word));
  const gfx::Color status_text = themed(dark, c.text_light, c.text_dark);
  gfx::draw_ring(p, 16, 16, 38, themed(dark, c.accent_light, c.accent_dark), status_text,
                 status_ring_icon(status.word), status.word == "busy", spinner_angle);
  const float title = text_at(p, 66, 25, FontKind::Bold, 15, "Talvoro", palette::kPrimaryText.on(dark));
  const bool no_server = status.word == "noserver";
  // A server that does not run says so, with the port, where the state word would stand; a text
  // wider than the room beside the title is cut.
  const std::string chip =
      no_server ? gfx::ellipsize(FontKind::Regular, 11, status.headline, w - 16 - 20 - (66 + title + 8))
                : tr(chip_text(status.word));
  const float chip_w = gfx::text_width(FontKind::Regular, 11, chip) + 20;
  const float chip_x = w - 16 - chip_w;
  p.fill_round_rect({chip_x, 24, chip_w, 22}, 11, themed(dark, c.background_light, c.background_dark), 255);
  text_at(p, chip_x + 10, 35, FontKind::Regular, 11, chip, status_text);
  // Without capture the agent reads no pixels: that outranks a headline the chip repeats, not the
  // running call. Beside a chip that says the server does not run there is no room for more.
  const std::string line = no_server               ? std::string()
                           : status.word == "busy" ? on_one_line(status.detail)
                           : capture_failure ? on_one_line(tr("нет захвата") + ": " + *capture_failure)
                                             : on_one_line(status.headline);
  text_at(p, 66, 45, FontKind::Regular, 12, gfx::ellipsize(FontKind::Regular, 12, line, chip_x - 74),
          palette::kSecondaryText.on(dark));

  const float tile_w = (w - 40) / 3;
  const bool read_only = is_read_only();
  if (toggle_tile(ctx, {16, 70, tile_w, 76}, "pointer", tr("Управление"), !read_only))
    set_setting("readonly", !read_only);
  const bool vision = vision_only();
  if (toggle_tile(ctx, {16 + tile_w + 4, 70, tile_w, 76}, "image", tr("Скриншоты"), vision))
    choose_source(vision ? "uia" : "vision");
  const bool paused = is_paused();
  if (toggle_tile(ctx, {16 + 2 * (tile_w + 4), 70, tile_w, 76}, paused ? "play" : "pause",
                  paused ? tr("Продолжить") : tr("Пауза"), paused))
    set_paused(!paused);

  text_at(p, 18, 168, FontKind::Regular, 12, tr("Последние действия"), palette::kTertiaryText.on(dark));
  const activity::ActivityTotals totals = activity::activity_totals();
  if (totals.calls > 0)
    text_right(p, dark, w - 18, 168,
               i18n::tr_count(activity::count_for_words(static_cast<double>(totals.tokens)),
                              {"≈ {v1} токен (оценка)", "≈ {v1} токена (оценка)", "≈ {v1} токенов (оценка)"},
                              {{"v1", activity::format_count(static_cast<double>(totals.tokens))}}));
  std::vector<activity::ActivityRecord> records = activity::recent_activity(kRecentShown);
  std::reverse(records.begin(), records.end());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const activity::ActivityRecord& r = records[i];
    const float y = 198 + 32 * static_cast<float>(i);
    gfx::draw_icon(p, tool_icon(r.tool), 20, y - 7.5f, 15, palette::kTertiaryText.on(dark));
    const float age = text_right(p, dark, w - 18, y, time_ago_label(r.started_at));
    text_at(p, 46, y, FontKind::Regular, 13,
            gfx::ellipsize(FontKind::Regular, 13, call_label(r), w - 18 - age - 12 - 46),
            palette::kPrimaryText.on(dark));
  }
  if (records.empty()) {
    const std::string empty = tr("Агент пока ничего не делал");
    const float width = gfx::text_width(FontKind::Regular, 12, empty);
    text_at(p, (w - width) / 2, 230, FontKind::Regular, 12, empty, palette::kTertiaryText.on(dark));
  }

  std::optional<Page> asked;
  if (push_button(ctx, {16, 322, w - 78, 34}, tr("Открыть Talvoro"), ButtonStyle::Neutral, std::nullopt,
                  true))
    asked = kPageOverview;
  if (push_button(ctx, {w - 54, 322, 38, 34}, "", ButtonStyle::Neutral, "settings", true))
    asked = kPageSettings;
  return asked;
}

}  // namespace talvoro::ui
