// The Overview page: what the agent is doing with the pause button, how it reads the screen and
// what it may do, four figures, and its last actions.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "config/element_source.h"
#include "config/port.h"
#include "config/settings.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "json/json_writer.h"
#include "map/engine_settings.h"
#include "tools/router.h"
#include "gfx/icons.h"
#include "gfx/text_layout.h"
#include "ui/loop/agent_status.h"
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

constexpr std::size_t kRecentShown = 6;

struct MetricCard {
  std::string title, value, detail;
};

bool is_active_word(std::string_view word) {
  return word == "busy" || word == "stop" || word == "done" || word == "ask" || word == "think" ||
         word == "noserver";
}

// The tool list as the server lists it, estimated once per window.
std::uint64_t tool_list_tokens() {
  std::string text;
  try {
    text = mcp::compact_json(tools::tool_listing(tools::build_tool_router()));
  } catch (const std::exception&) {
    text.clear();
  }
  return activity::estimate_tokens(text);
}

std::string whole_toward_zero(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<std::int64_t>(std::clamp(std::trunc(v), -9e18, 9e18)));
}

float card_width(float w) {
  return (w - 79) / 4;
}

// A long text on a card's two detail lines: broken at a blank, the rest of it cut on the second.
std::string on_two_lines(std::string_view text, float width) {
  const std::vector<std::string> lines = gfx::wrap_text(11, text, width);
  if (lines.size() <= 1) return std::string(text);
  std::string rest;
  for (std::size_t i = 1; i < lines.size(); ++i) rest += (i > 1 ? " " : "") + lines[i];
  return lines[0] + "\n" + rest;
}

std::vector<MetricCard> metric_cards(const WindowStats& s, std::uint64_t tool_tokens, float w) {
  const std::string per_call =
      s.calls == 0 ? tr("пока ни одного вызова")
                   : tr("≈ {v1} за вызов", {{"v1", activity::format_count(static_cast<double>(s.tokens) /
                                                                          static_cast<double>(s.calls))}});
  const std::string source = vision_only() ? tr("скриншоты") : std::string("UI Automation");
  // A rate with no frame behind it would say that capture works.
  const bool failing = !s.paused_blocked_app && s.capture_error;
  return {
      {tr("Захват экрана"),
       s.paused_blocked_app ? tr("пауза")
       : failing            ? tr("нет захвата")
                            : whole_toward_zero(s.fps) + " fps",
       failing ? on_two_lines(*s.capture_error, card_width(w) - 14)
               : tr("кадр {v1:.1f} мс · {w}×{h}", {{"v1", fixed(s.loop_ms, 1)},
                                                   {"w", std::to_string(s.frame_width)},
                                                   {"h", std::to_string(s.frame_height)}})},
      {tr("Последний скан"), s.scan_present ? tr("{sm:.0f} мс", {{"sm", fixed(s.scan_ms, 0)}}) : "\u2014",
       i18n::tr_count(s.elements, {"{v0} элемент · ", "{v0} элемента · ", "{v0} элементов · "},
                      {{"v0", std::to_string(s.elements)}}) +
           source},
      {tr("Токены агенту, оценка"), "≈ " + activity::format_count(static_cast<double>(s.tokens)),
       tr("{per_call}\n+ ≈ {v2} на инструменты",
          {{"per_call", per_call}, {"v2", activity::format_count(static_cast<double>(tool_tokens))}})},
      {tr("Нагрузка ЦП"), fixed(s.cpu_percent, 1) + "%",
       tr("память {v1:.0f} МБ", {{"v1", fixed(s.memory_mib, 0)}})},
  };
}

void draw_cards(gfx::Painter& p, bool dark, float x, float w, const std::vector<MetricCard>& cards) {
  const float cw = card_width(w);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const gfx::Rect card{x + 14 + static_cast<float>(i) * (cw + 12), 199, cw, 110};
    p.fill_round_rect(non_negative(card), 12, palette::kSoftSurface.on(dark), 255);
    const float tx = card.x + 7;
    text_at(p, tx, 219, FontKind::Regular, 12, gfx::ellipsize(FontKind::Regular, 12, cards[i].title, cw - 14),
            palette::kSecondaryText.on(dark));
    text_at(p, tx, 248, FontKind::Bold, 22, cards[i].value, palette::kPrimaryText.on(dark));
    std::string_view detail = cards[i].detail;
    for (int k = 0;; ++k) {
      const std::size_t end = detail.find('\n');
      std::string_view line = detail.substr(0, end);
      if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      text_at(p, tx, 276 + 15 * static_cast<float>(k), FontKind::Regular, 11,
              gfx::ellipsize(FontKind::Regular, 11, line, cw - 14), palette::kTertiaryText.on(dark));
      if (end == std::string_view::npos) break;
      detail.remove_prefix(end + 1);
    }
  }
}

void draw_status_card(UiApp& app, WidgetContext& ctx, float x, float w) {
  gfx::Painter& p = ctx.painter;
  const AgentStatus status = app.status ? app.status() : agent_status();
  const bool active = is_active_word(status.word);
  const StatusColors c = status_colors(status_class(status.word));
  const gfx::Rect card{x + 28, 50, w - 56, 70};
  const float right = card.x + card.w;
  if (active)
    p.fill_round_rect(non_negative(card), 12, themed(ctx.dark, c.background_light, c.background_dark), 255);
  else
    draw_bordered_panel(p, ctx.dark, non_negative(card));
  const gfx::Color text = themed(ctx.dark, c.text_light, c.text_dark);
  gfx::draw_ring(p, x + 28 + 16, 63, 44, themed(ctx.dark, c.accent_light, c.accent_dark), text,
                 status_ring_icon(status.word), status.word == "busy", app.page_state.spinner_phase);
  const bool paused = is_paused();
  if (push_button(ctx, {right - 16 - 118, 69, 118, 32}, paused ? tr("Продолжить") : tr("Пауза"),
                  paused ? ButtonStyle::Primary : ButtonStyle::Outlined, std::nullopt, true))
    set_paused(!paused);
  const float column = x + 28 + 72;
  const float limit = (right - 16 - 118) - column - 16;
  text_at(p, column, 72, FontKind::Bold, 15, gfx::ellipsize(FontKind::Bold, 15, status.headline, limit),
          active ? text : palette::kPrimaryText.on(ctx.dark));
  text_at(p, column, 99, FontKind::Regular, 13,
          gfx::ellipsize(FontKind::Regular, 13, on_one_line(status.detail), limit),
          active ? text : palette::kSecondaryText.on(ctx.dark));
}

// The source and permission controls; a change is saved at once.
void draw_mode_controls(UiApp& app, WidgetContext& ctx, float x) {
  gfx::Painter& p = ctx.painter;
  const gfx::Color label = palette::kSecondaryText.on(ctx.dark);
  text_at(p, x + 14, 143, FontKind::Regular, 12, tr("Как агент видит экран"), label);
  const std::vector<std::string> sources = {"UI Automation + OCR", tr("Только скриншоты")};
  if (auto chosen = segmented(ctx, x + 14, 159, sources, vision_only() ? 1 : 0)) {
    const std::string word = *chosen == 1 ? "vision" : "uia";
    set_setting("source", word);
    map::Engine* engine = app.screen_engine ? app.screen_engine() : nullptr;
    if (engine)
      map::set_element_source(*engine, word);
    else
      talvoro::set_element_source(word);
    start_short_thread([engine] { rescan_now(engine); });
  }
  const float second = x + 14 + segmented_width(sources) + 28;
  text_at(p, second, 143, FontKind::Regular, 12, tr("Что агенту разрешено"), label);
  if (auto chosen =
          segmented(ctx, second, 159, {tr("Зрение и руки"), tr("Только зрение")}, is_read_only() ? 1 : 0))
    set_setting("readonly", *chosen == 1);
}

void draw_recent(UiApp& app, WidgetContext& ctx, const gfx::Rect& panel) {
  gfx::Painter& p = ctx.painter;
  const bool dark = ctx.dark;
  draw_bordered_panel(p, dark, non_negative(panel));
  const float px = panel.x, pw = panel.w;
  text_at(p, px + 8, 348, FontKind::Bold, 13, tr("Последние действия агента"),
          palette::kPrimaryText.on(dark));
  const std::string all = tr("Вся активность");
  const float bw = gfx::text_width(FontKind::Regular, 12, all) + 16;
  // The page changes without the loading of a page entry: the Activity page loads nothing.
  if (push_button(ctx, {px + pw - 8 - bw, 335, bw, 26}, all, ButtonStyle::Link, std::nullopt, true))
    app.page_state.page = kPageActivity;

  std::vector<activity::ActivityRecord> records = activity::recent_activity(kRecentShown);
  std::reverse(records.begin(), records.end());
  if (records.empty()) {
    const std::string empty = tr("Пока пусто — здесь появятся действия подключённого ИИ");
    const float width = gfx::text_width(FontKind::Regular, 12, empty);
    text_at(p, px + (pw - width) / 2, 390, FontKind::Regular, 12, empty, palette::kTertiaryText.on(dark));
    return;
  }
  const auto fitting = static_cast<std::size_t>(std::max(std::floor((panel.h - 44) / 30), 0.0f));
  for (std::size_t i = 0; i < std::min(records.size(), fitting); ++i) {
    const activity::ActivityRecord& r = records[i];
    const float y = 388 + 30 * static_cast<float>(i);
    p.fill_circle(px + 20, y, 4, r.ok ? themed(dark, 0x378ADD, 0x5AA0E8) : gfx::rgb(0xE24B4A));
    text_right(p, dark, px + pw - 16, y, time_ago_label(r.started_at));
    text_right(p, dark, px + pw - 76, y, tr("{ms:.0f} мс", {{"ms", fixed(r.duration_ms, 0)}}));
    text_right(p, dark, px + pw - 146, y, short_token_label(r.token_estimate));
    text_at(p, px + 34, y, FontKind::Regular, 13,
            gfx::ellipsize(FontKind::Regular, 13, call_label(r), pw - 280), palette::kPrimaryText.on(dark));
  }
}

}  // namespace

void draw_overview_page(UiApp& app, WidgetContext& ctx, const gfx::Rect& content, UsageCache& usage,
                        const WindowStats& stats) {
  gfx::Painter& p = ctx.painter;
  const float x = content.x, w = content.w, h = content.h, right = x + w;
  if (!usage.tool_tokens) usage.tool_tokens = tool_list_tokens();

  text_at(p, x + 14, 28, FontKind::Bold, 20, tr("Обзор"), palette::kPrimaryText.on(ctx.dark));
  const std::string url = server_url();
  const float pw = gfx::text_width(FontKind::Regular, 12, url) + 52;
  const gfx::Rect pill{right - 15 - pw, 12, pw, 32};
  p.fill_round_rect(pill, 8, palette::kSoftSurface.on(ctx.dark), 255);
  text_at(p, pill.x + 12, 28, FontKind::Regular, 12, url, palette::kSecondaryText.on(ctx.dark));
  if (push_button(ctx, {pill.x + pw - 34, 15, 30, 26}, "", ButtonStyle::Muted, "copy", true))
    clipboard_set_text(url);

  draw_status_card(app, ctx, x, w);
  draw_mode_controls(app, ctx, x);
  draw_cards(p, ctx.dark, x, w, metric_cards(stats, *usage.tool_tokens, w));
  draw_recent(app, ctx, {x + 28, 329, w - 56, std::max(h - 353, 80.0f)});
}

}  // namespace talvoro::ui
