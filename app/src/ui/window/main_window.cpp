// The settings and activity window's frame: background, the sidebar with the program's mark, the
// page list, the emergency-stop box and the uptime, then the current page in the content area.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "config/switches.h"
#include "i18n/tr.h"
#include "map/engine_status.h"
#include "gfx/icons.h"
#include "gfx/text_layout.h"
#include "ui/loop/ui_app.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_switch.h"
#include "ui/window/pages.h"
#include "ui/window/window_drawers.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;

constexpr float kSidebarWidth = 220;

struct PageRow {
  Page page;
  const char* label;  // Russian source text
  const char* icon;
};

constexpr PageRow kPageRows[] = {
    {kPageOverview, "Обзор", "home"},
    {kPageActivity, "Активность", "history"},
    {kPageScreenMap, "Карта экрана", "monitor"},
    {kPageConnection, "Подключение", "link"},
    {kPageSettings, "Настройки", "settings"},
};

// The program's mark at the frame's pixel size, premultiplied, made again only when that size
// changes.
struct MarkPicture {
  std::uint32_t size = 0;
  gfx::Pixmap picture;
};

const gfx::Pixmap& mark_picture(std::uint32_t size) {
  thread_local MarkPicture cache;
  if (cache.size != size || cache.picture.width == 0) {
    std::vector<std::uint8_t> rgba = gfx::icon_bitmap(size, "active");
    cache.picture = gfx::Pixmap(size, size);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      const unsigned a = rgba[i + 3];
      for (std::size_t c = 0; c < 3; ++c)
        cache.picture.data[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
      cache.picture.data[i + 3] = static_cast<std::uint8_t>(a);
    }
    cache.size = size;
  }
  return cache.picture;
}

// 32 by 32 logical pixels at (8, 21).
void draw_mark(gfx::Painter& p) {
  const auto size = static_cast<std::uint32_t>(std::max(1.0f, std::round(32 * p.scale())));
  const float k = 32.0f / static_cast<float>(size) * p.scale();
  const gfx::Transform t{k, 0, 0, k, 8 * p.scale(), (21 + p.offset_y()) * p.scale()};
  gfx::draw_pixmap(p.pixmap(), mark_picture(size), t, 1.0f, p.clip_mask());
}

void draw_page_rows(UiApp& app, WidgetContext& ctx) {
  gfx::Painter& p = ctx.painter;
  for (std::size_t i = 0; i < std::size(kPageRows); ++i) {
    const PageRow& row = kPageRows[i];
    const gfx::Rect rect{11, 78 + 32 * static_cast<float>(i), 198, 28};
    const bool current = row.page == app.page_state.page;
    const bool hovered = widget_hovered(ctx, rect);
    if (current || hovered)
      p.fill_round_rect(rect, 8, (current ? palette::kCurrentRow : palette::kHoveredRow).on(ctx.dark), 255);
    if (hovered && !current) ctx.hovered_clickable = true;
    gfx::draw_icon(p, row.icon, 17, rect.y + 5.5f, 18,
                   (current ? palette::kAccent : palette::kSecondaryText).on(ctx.dark));
    text_at(p, 41, rect.y + 14, FontKind::Regular, 13, tr(row.label),
            (current ? palette::kPrimaryText : palette::kSecondaryText).on(ctx.dark));
    if (widget_clicked(ctx, rect) && !current) switch_page(app.page_state, row.page);
  }
}

// Anchored to the bottom: a longer text makes the box grow upwards.
void draw_emergency_box(gfx::Painter& p, bool dark, float h) {
  const std::vector<std::string> lines =
      gfx::wrap_text(11, tr("Ctrl+Esc, пока агент активен.\nИли мышь в левый верхний угол."), 172);
  const float box_h = 52 + 15 * static_cast<float>(lines.size());
  const gfx::Rect box{12, h - 62 - box_h, 196, box_h};
  p.fill_round_rect(box, 10, palette::kEmergencyBox.on(dark), 255);
  const gfx::Color text = palette::kErrorText.on(dark);
  text_at(p, 24, box.y + 20, FontKind::Bold, 13, tr("Аварийный стоп"), text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    text_at(p, 24, box.y + 49 + 15 * static_cast<float>(i), FontKind::Regular, 11, lines[i], text);
}

void draw_uptime(gfx::Painter& p, bool dark, float h, const WindowStats& stats) {
  const std::uint64_t hours = stats.uptime_seconds / 3600, minutes = stats.uptime_seconds % 3600 / 60;
  const std::string text = tr(
      "работает {v1} ч {v3} мин\nзапросов от агентов: {v5}",
      {{"v1", std::to_string(hours)}, {"v3", std::to_string(minutes)}, {"v5", std::to_string(stats.calls)}});
  std::size_t start = 0;
  for (int i = 0;; ++i) {
    const std::size_t end = text.find('\n', start);
    text_at(p, 8, h - 36 + 15 * static_cast<float>(i), FontKind::Regular, 11,
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start),
            palette::kTertiaryText.on(dark));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

WindowStats gather_stats(UiApp& app, const UsageCache& usage) {
  if (render_demo_enabled()) return demo_window_stats();
  map::Engine* engine = app.screen_engine ? app.screen_engine() : nullptr;
  const nlohmann::ordered_json status =
      engine ? map::engine_status_json(*engine) : nlohmann::ordered_json::object();
  return window_stats_of(status, usage, activity::activity_totals(), os::clock().now());
}

}  // namespace

void draw_main_window(UiApp& app, WidgetContext& ctx, UsageCache& usage) {
  gfx::Painter& p = ctx.painter;
  const float w = static_cast<float>(p.width()) / p.scale();
  const float h = static_cast<float>(p.height()) / p.scale();
  // The background and the sidebar over it, each pixel written once.
  p.fill_rect(gfx::Rect{kSidebarWidth, 0, w - kSidebarWidth, h}, palette::kBackground.on(ctx.dark));
  p.fill_rect(gfx::Rect{0, 0, std::min(kSidebarWidth, w), h}, palette::kSidebar.on(ctx.dark));
  sample_process_usage(usage);
  const WindowStats stats = gather_stats(app, usage);

  draw_mark(p);
  text_at(p, 45, 26, FontKind::Bold, 15, "Talvoro", palette::kPrimaryText.on(ctx.dark));
  text_at(p, 45, 49, FontKind::Regular, 11, tr("зрение и руки для ИИ"), palette::kTertiaryText.on(ctx.dark));
  draw_page_rows(app, ctx);
  draw_emergency_box(p, ctx.dark, h);
  draw_uptime(p, ctx.dark, h, stats);

  const gfx::Rect content{kSidebarWidth, 0, w - kSidebarWidth, h};
  switch (app.page_state.page) {
    case kPageActivity:
      draw_activity_page(app, ctx, content.w);
      break;
    case kPageScreenMap:
      draw_map_page(app, ctx, content.w);
      break;
    case kPageConnection:
      draw_connection_page(app, ctx, content);
      break;
    case kPageSettings:
      draw_settings_page(app, ctx, content);
      break;
    default:
      draw_overview_page(app, ctx, content, usage, stats);
      break;
  }
}

}  // namespace talvoro::ui
