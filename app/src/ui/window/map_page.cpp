// The Screen map page: the map text exactly as `screen` with its default arguments gives it to the
// agent, refreshed from the engine at most every 450 ms while shown, with a rescan button and a copy
// button.

#include <chrono>

#include "base/utf.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "map/engine_status.h"
#include "tools/screen_tool.h"
#include "gfx/text_layout.h"
#include "ui/loop/ui_app.h"
#include "ui/loop/ui_event.h"
#include "ui/sys/clipboard.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_workers.h"
#include "ui/window/pages.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;

constexpr std::chrono::milliseconds kRefreshEvery{450};

// What the render demo shows whatever the engine holds.
constexpr const char* kDemoMap =
    "[seq 1 | 2560x1440 | fg w2 \"Notes\" | 23 el | 48ms]\n"
    "w1 \"Taskbar\" explorer.exe 0,1392 2560x48\n"
    " 1.1 button \"Start\" @1180,1416 unchecked\n"
    " 1.2 button \"Search\" @1230,1416 unchecked\n"
    " 1.3 button \"Notes - 1 running window\" @1290,1416\n"
    " 1.4 button \"Clock 10:24\" @2490,1416\n"
    "w2 \"Notes\" notes.exe 320,180 1280x860 FOREGROUND\n"
    " 2.1 menuitem \"File\" @350,210\n"
    " 2.2 menuitem \"Edit\" @400,210\n"
    " 2.3 menuitem \"View\" @452,210\n"
    " 2.4 edit \"Text editor\" @960,600 1240x760 value=\"Shopping list\"\n"
    " 2.5 button \"Minimize\" @1490,195\n"
    " 2.6 button \"Maximize\" @1535,195\n"
    " 2.7 button \"Close\" @1580,195\n"
    " 2.8 text \"Ln 1, Col 14\" @420,1025\n"
    " 2.9 text \"UTF-8\" @1500,1025";

// An empty text has no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::uint64_t map_seq_of(const nlohmann::ordered_json& status) {
  auto it = status.find("map_seq");
  return it != status.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// The text of the map the engine holds now, and its number; none while the agent is paused.
std::optional<std::pair<std::uint64_t, std::string>> current_map(map::Engine* engine) {
  if (render_demo_enabled()) return std::make_pair(std::uint64_t{1}, std::string(kDemoMap));
  if (is_paused()) return std::nullopt;
  if (!engine) return std::make_pair(std::uint64_t{0}, std::string());
  const std::uint64_t seq = map_seq_of(map::engine_status_json(*engine));
  return std::make_pair(seq, tools::screen_overview(*engine, "all", tools::element_limit(std::nullopt)));
}

void refresh_when_due(UiApp& app) {
  WindowPageState& page = app.page_state;
  const os::SteadyTime now = os::clock().now();
  const bool wanted = !page.map_seq_shown || page.map_auto_refresh;
  if (!wanted || (page.map_refreshed_at && now - *page.map_refreshed_at < kRefreshEvery)) return;
  page.map_refreshed_at = now;
  auto map = current_map(app.screen_engine ? app.screen_engine() : nullptr);
  if (!map || (page.map_seq_shown && *page.map_seq_shown == map->first)) return;
  page.map_seq_shown = map->first;
  page.map_chars = utf8_length(map->second);
  page.map_lines = split_lines(map->second);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

void draw_map_page(UiApp& app, WidgetContext& ctx, float wc) {
  refresh_when_due(app);
  WindowPageState& page = app.page_state;
  gfx::Painter& p = ctx.painter;
  const float w = static_cast<float>(p.width()) / p.scale();
  const float h = static_cast<float>(p.height()) / p.scale();
  draw_page_header(p, ctx.dark, wc, tr("Карта экрана"), tr("ровно то, что получает агент"));
  if (auto on = toggle_switch(ctx, 234, 62, page.map_auto_refresh)) page.map_auto_refresh = *on;
  const float label = text_at(p, 280, 62, FontKind::Regular, 13, tr("Обновлять автоматически"),
                              palette::kPrimaryText.on(ctx.dark));
  const float xb = 280 + label + 12;
  if (push_button(ctx, {xb, 47, 100, 30}, tr("Обновить"), ButtonStyle::Outlined, std::nullopt, true)) {
    map::Engine* engine = app.screen_engine ? app.screen_engine() : nullptr;
    start_short_thread([engine] { rescan_and_redraw(engine); });
    page.map_seq_shown.reset();
  }
  if (push_button(ctx, {xb + 110, 47, 34, 30}, "", ButtonStyle::Muted, "copy", true))
    clipboard_set_text(joined(page.map_lines));
  const std::uint64_t tokens = page.map_chars / 4;
  text_right(p, ctx.dark, w - 28, 62,
             i18n::tr_count(page.map_chars, {"{v0} символ", "{v0} символа", "{v0} символов"},
                            {{"v0", std::to_string(page.map_chars)}}) +
                 " " +
                 i18n::tr_count(tokens, {"≈ {v2} токен", "≈ {v2} токена", "≈ {v2} токенов"},
                                {{"v2", std::to_string(tokens)}}));
  draw_bordered_panel(p, ctx.dark, non_negative({248, 88, wc - 56, h - 112}));
  scroll_area(ctx, "map", non_negative({258, 96, wc - 76, h - 128}), [&] {
    return gfx::draw_visible_lines(p, ctx.dark, 258, 96, page.map_lines, FontKind::Mono, 12);
  });
}

}  // namespace talvoro::ui
