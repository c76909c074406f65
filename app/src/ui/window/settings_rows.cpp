#include "ui/window/settings_rows.h"

#include <algorithm>
#include <cmath>

#include "gfx/text_layout.h"
#include "ui/widgets/text_metrics.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/wrap_cache.h"

namespace talvoro::ui {

namespace {

constexpr float kFirstCardHeight = 120;
constexpr float kTitleLine = 19, kHelpLine = 17;
constexpr float kSwitchWidth = 44, kSwitchLeast = 24;

// Whether a band of content rows shows through the painter's clip.
bool shows(const gfx::Painter& p, float top, float height) {
  if (p.clip_stack().empty()) return true;
  const gfx::Rect& clip = p.clip_stack().back();
  const float band_top = clip.y - p.offset_y();
  return top < band_top + clip.h && top + height > band_top;
}

// Lines of `line` px each, as draw_paragraph draws them.
void draw_lines(WidgetContext& ctx, float x, float y, const std::vector<std::string>& lines, float size,
                float line, const ThemeColor& colour) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    text_at(ctx.painter, x, y + line * static_cast<float>(i) + line / 2, gfx::FontKind::Regular, size,
            lines[i], colour.on(ctx.dark));
}

// The row's text block, centred in a row at least `least` high; the row's height. Drawn only
// where the page's area shows it.
float row_text(SectionLayout& layout, WidgetContext& ctx, std::string_view title, std::string_view help,
               float title_width, float help_width, float least) {
  const std::vector<std::string> title_lines = cached_wrap(13, title, title_width);
  const std::vector<std::string> help_lines =
      help.empty() ? std::vector<std::string>{} : cached_wrap(12, help, help_width);
  const float t1 = kTitleLine * static_cast<float>(title_lines.size());
  const float t2 = kHelpLine * static_cast<float>(help_lines.size());
  const float height = std::max(t1 + t2, least);
  if (!shows(ctx.painter, layout.cursor_y, height)) return height;
  const float top = layout.cursor_y + std::max(height - t1 - t2, 0.0f) / 2;
  const float x = layout.left + 16;
  draw_lines(ctx, x, top, title_lines, 13, kTitleLine, palette::kPrimaryText);
  draw_lines(ctx, x, top + t1, help_lines, 12, kHelpLine, palette::kTertiaryText);
  return height;
}

void switch_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title, std::string_view help,
                bool& value, float title_width) {
  const float help_width = layout.width - 32 - kSwitchWidth - 16;
  const float y = layout.cursor_y;
  const float height = row_text(layout, ctx, title, help, title_width, help_width, kSwitchLeast);
  if (std::optional<bool> clicked =
          toggle_switch(ctx, layout.left + layout.width - 56, y + height / 2, value))
    value = *clicked;
  layout.cursor_y = y + height + 12;
}

}  // namespace

SectionLayout section_header(WidgetContext& ctx, float x, float y, float width, std::string_view title) {
  SectionLayout layout{"sec:" + std::string(title), x, y + 44, width, y};
  const auto known = ctx.state.section_heights.find(layout.key);
  const float height = known == ctx.state.section_heights.end() ? kFirstCardHeight : known->second;
  draw_bordered_panel(ctx.painter, ctx.dark, gfx::Rect{x, y, width, height});
  text_at(ctx.painter, x + 16, y + 24, gfx::FontKind::Bold, 13, title, palette::kPrimaryText.on(ctx.dark));
  return layout;
}

float end_section(WidgetContext& ctx, const SectionLayout& layout) {
  const float height = layout.cursor_y + 4 - layout.top;
  auto [at, added] = ctx.state.section_heights.try_emplace(layout.key, height);
  if (added || std::fabs(at->second - height) > 0.5f) ctx.changed = true;
  at->second = height;
  return layout.top + height;
}

void toggle_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title, std::string_view help,
                bool& value) {
  switch_row(layout, ctx, title, help, value, layout.width - 32 - kSwitchWidth - 16);
}

void feature_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title, std::string_view help,
                 bool& value) {
  switch_row(layout, ctx, title, help, value, layout.width - 144);
}

gfx::Rect control_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title,
                      std::string_view help, float control_width, float control_height, float least_height) {
  const float text_width = layout.width - 32 - control_width - 16;
  const float y = layout.cursor_y;
  const float height = row_text(layout, ctx, title, help, text_width, text_width, least_height);
  layout.cursor_y = y + height + 12;
  return gfx::Rect{layout.left + layout.width - 16 - control_width, y + (height - control_height) / 2,
                   control_width, control_height};
}

}  // namespace talvoro::ui
