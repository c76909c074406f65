// The Activity page: the agent's recent calls, newest first, and the whole of the clicked one
// below the list.

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "config/log.h"
#include "i18n/tr.h"
#include "os/wall_time.h"
#include "gfx/icons.h"
#include "gfx/text_layout.h"
#include "ui/loop/ui_app.h"
#include "ui/widgets/widgets.h"
#include "ui/window/activity_details.h"
#include "ui/window/page_kit.h"
#include "ui/window/pages.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;

constexpr std::size_t kRowsShown = 150;
constexpr float kRowHeight = 28;
constexpr const char* kListId = "act";
constexpr const char* kDetailsId = "act_det";

// The rows, newest first; returns the clicked one's record and the content height.
float draw_rows(WidgetContext& ctx, const gfx::Rect& area,
                const std::vector<activity::ActivityRecord>& records,
                const std::optional<activity::ActivityRecord>& selected,
                std::optional<activity::ActivityRecord>& clicked) {
  gfx::Painter& p = ctx.painter;
  const bool dark = ctx.dark;
  if (records.empty()) {
    const std::string text(trim(tr("\nАгент ещё ничего не делал")));
    const float width = gfx::text_width(FontKind::Regular, 12, text);
    text_at(p, 249 + (area.w - width) / 2, 86, FontKind::Regular, 12, text, palette::kTertiaryText.on(dark));
    return 60;
  }
  const std::int64_t zone = time_zone_offset_minutes(os::time_zone_information());
  // The band of the area that shows, in content coordinates.
  const float band_top = area.y - p.offset_y();
  const float band_bottom = band_top + area.h;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const activity::ActivityRecord& r = records[records.size() - 1 - i];
    const gfx::Rect row{255, 56 + kRowHeight * static_cast<float>(i), area.w - 18, kRowHeight};
    if (row.y + row.h <= band_top) continue;
    if (row.y >= band_bottom) break;
    const float m = row.y + 14, right = row.x + row.w - 8;
    const bool is_selected = selected && selected->started_at == r.started_at;
    if (widget_hovered(ctx, row)) {
      p.fill_round_rect(row, 6, palette::kHoveredRow.on(dark), 255);
      ctx.hovered_clickable = true;
    } else if (is_selected) {
      p.fill_round_rect(row, 6, palette::kHoveredRow.on(dark), 255);
    }
    text_at(p, 261, m, FontKind::Regular, 12, log_time_text(r.started_at, zone),
            palette::kTertiaryText.on(dark));
    text_right(p, dark, right, m, short_token_label(r.token_estimate));
    text_right(p, dark, right - 104, m, tr("{ms:.0f} мс", {{"ms", fixed(r.duration_ms, 0)}}));
    float label_x = 333;
    gfx::Color label_colour = palette::kPrimaryText.on(dark);
    if (!r.ok) {
      label_colour = palette::kErrorText.on(dark);
      gfx::draw_icon(p, "warning", 333, m - 7, 14, label_colour);
      label_x = 353;
    }
    const std::string label = gfx::ellipsize(FontKind::Regular, 13, call_label(r), right - 180 - label_x);
    text_at(p, label_x, m, FontKind::Regular, 13, label, label_colour);
    if (widget_clicked(ctx, row)) clicked = r;
  }
  return kRowHeight * static_cast<float>(records.size());
}

}  // namespace

void draw_activity_page(UiApp& app, WidgetContext& ctx, float wc) {
  gfx::Painter& p = ctx.painter;
  WindowPageState& page = app.page_state;
  const float h = static_cast<float>(p.height()) / p.scale();
  draw_page_header(p, ctx.dark, wc, tr("Активность"),
                   tr("каждый вызов агента и примерно сколько токенов он стоил; нажмите на строку, чтобы "
                      "увидеть ответ"));
  const float available = h - 86;
  const float list_h = std::round(0.6f * available);
  draw_bordered_panel(p, ctx.dark, non_negative({248, 50, wc - 56, list_h}));
  const gfx::Rect list_area = non_negative({249, 56, wc - 58, list_h - 12});
  const std::vector<activity::ActivityRecord> records = activity::recent_activity(kRowsShown);
  std::optional<activity::ActivityRecord> clicked;
  scroll_area(ctx, kListId, list_area,
              [&] { return draw_rows(ctx, list_area, records, page.selected_record, clicked); });
  if (clicked) {
    page.selected_record = std::move(clicked);
    page.details = DetailsLayout{};
    ctx.state.scroll_offsets[kDetailsId] = 0;
  }

  const float top = 50 + list_h + 12;
  p.fill_round_rect(non_negative({248, top, wc - 56, available - list_h}), 12,
                    palette::kSoftSurface.on(ctx.dark), 255);
  const gfx::Rect text_area = non_negative({260, top + 10, wc - 80, available - list_h - 20});
  const double key = page.selected_record ? page.selected_record->started_at : -1.0;
  if (page.details.key != key || std::fabs(page.details.width - text_area.w) > 0.5f ||
      page.details.lines.empty()) {
    page.details.key = key;
    page.details.width = text_area.w;
    page.details.lines = details_lines(details_text(page.selected_record), text_area.w);
  }
  scroll_area(ctx, kDetailsId, text_area, [&] {
    return gfx::draw_visible_lines(p, ctx.dark, 260, top + 10, page.details.lines, FontKind::Mono, 12);
  });
}

}  // namespace talvoro::ui
