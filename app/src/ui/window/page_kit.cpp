#include "ui/window/page_kit.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "activity/activity_log.h"
#include "i18n/tr.h"
#include "gfx/text_layout.h"
#include "ui/widgets/text_metrics.h"
#include "ui/widgets/widgets.h"

namespace talvoro::ui {

namespace {

constexpr float kWheelStep = 48;
constexpr float kThumbShortest = 24;

}  // namespace

gfx::Rect non_negative(gfx::Rect r) {
  r.w = std::max(r.w, 0.0f);
  r.h = std::max(r.h, 0.0f);
  return r;
}

float text_at(gfx::Painter& p, float x, float y, gfx::FontKind kind, float size, std::string_view text,
              gfx::Color c) {
  return p.draw_text(x, centred_top(kind, size, y), kind, size, text, c);
}

void draw_bordered_panel(gfx::Painter& p, bool dark, const gfx::Rect& r) {
  // The border's middle is all under the surface.
  p.fill_round_rect_rim(r, 12, palette::kPanelBorder.on(dark), 1);
  const gfx::Rect inner{r.x + 1, r.y + 1, std::max(r.w - 2, 0.0f), std::max(r.h - 2, 0.0f)};
  p.fill_round_rect(inner, 11, palette::kPanelSurface.on(dark), 255);
}

void draw_page_header(gfx::Painter& p, bool dark, float content_width, std::string_view title,
                      std::optional<std::string_view> subtitle) {
  const float advance = text_at(p, 234, 28, gfx::FontKind::Bold, 20, title, palette::kPrimaryText.on(dark));
  if (!subtitle) return;
  const std::string cut = gfx::ellipsize(gfx::FontKind::Regular, 12, *subtitle, content_width - advance - 48);
  text_at(p, 234 + advance + 12, 31, gfx::FontKind::Regular, 12, cut, palette::kTertiaryText.on(dark));
}

void scroll_area(WidgetContext& ctx, const std::string& id, const gfx::Rect& area,
                 const std::function<float()>& content) {
  gfx::Painter& p = ctx.painter;
  WidgetState& state = ctx.state;
  const auto stored_height = state.content_heights.find(id);
  const float known_height = stored_height == state.content_heights.end() ? 0 : stored_height->second;
  const float max_offset = std::max(0.0f, known_height - area.h);
  const auto stored_offset = state.scroll_offsets.find(id);
  float offset =
      std::min(stored_offset == state.scroll_offsets.end() ? 0 : stored_offset->second, max_offset);
  if (max_offset > 0 && ctx.input.wheel != 0 && widget_hovered(ctx, area)) {
    offset = std::min(max_offset, std::max(0.0f, offset - ctx.input.wheel * kWheelStep));
    ctx.input.wheel = 0;
    ctx.changed = true;
  }
  state.scroll_offsets[id] = offset;

  p.push_clip(area);
  const float saved = p.offset_y();
  p.set_offset_y(saved - offset);
  const float height = content();
  p.set_offset_y(saved);
  p.pop_clip();

  // The next frame clamps and draws the thumb with the new height.
  if (std::fabs(height - known_height) > 0.5f) {
    state.content_heights[id] = height;
    ctx.changed = true;
  }
  if (height > area.h + 1) {
    const float thumb = std::max(area.h * area.h / height, kThumbShortest);
    const float top = area.y + offset / std::max(height - area.h, 1.0f) * (area.h - thumb);
    const gfx::Color tertiary = palette::kTertiaryText.on(ctx.dark);
    p.fill_round_rect(gfx::Rect{area.x + area.w - 6, top + 2, 4, thumb - 4}, 2, tertiary, 150);
  }
}

std::string fixed(double value, int decimals) {
  return fmt::format("{:.{}f}", value, decimals);
}

const char* status_ring_icon(std::string_view word) {
  if (word == "stop" || word == "noserver") return "stop";
  if (word == "done") return "check";
  if (word == "paused") return "pause";
  return "eye";
}

std::string on_one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

std::string call_label(const activity::ActivityRecord& record) {
  return gfx::first_line(record.description.empty() ? record.tool : record.description);
}

std::string short_token_label(std::uint64_t count) {
  return i18n::tr("≈ {v1} ток.", {{"v1", activity::format_count(static_cast<double>(count))}});
}

}  // namespace talvoro::ui
