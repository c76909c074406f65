#include <algorithm>

#include "gfx/icons.h"
#include "ui/widgets/text_metrics.h"
#include "ui/widgets/widgets.h"

namespace talvoro::ui {

namespace {

struct ButtonColors {
  std::optional<std::uint32_t> background;  // none: no fill
  std::uint32_t hovered;
  std::uint32_t label;
};

ButtonColors colors_of(ButtonStyle style, bool dark) {
  auto pick = [dark](std::uint32_t light, std::uint32_t dark_value) { return dark ? dark_value : light; };
  const std::uint32_t hover = pick(0xE4E3DF, 0x2C2C30);
  switch (style) {
    case ButtonStyle::Primary:
      return {pick(0x2563C9, 0x4C8FE6), pick(0x1F54AB, 0x3E7BCC), 0xFFFFFF};
    case ButtonStyle::Outlined:
      return {pick(0xFFFFFF, 0x262629), hover, pick(0x1A1A1A, 0xF1F1F1)};
    case ButtonStyle::Neutral:
      return {pick(0xF0F0EE, 0x2E2E32), hover, pick(0x1A1A1A, 0xF1F1F1)};
    case ButtonStyle::Muted:
      return {std::nullopt, hover, pick(0x5F5E5A, 0xB4B2A9)};
    case ButtonStyle::Link:
      return {std::nullopt, hover, pick(0x2563C9, 0x4C8FE6)};
  }
  return {std::nullopt, hover, pick(0x1A1A1A, 0xF1F1F1)};
}

}  // namespace

bool push_button(WidgetContext& ctx, const gfx::Rect& rect, std::string_view label, ButtonStyle style,
                 std::optional<std::string_view> icon, bool enabled) {
  gfx::Painter& p = ctx.painter;
  const float h = rect.h;
  const bool hovered = enabled && widget_hovered(ctx, rect);
  if (hovered) ctx.hovered_clickable = true;
  const ButtonColors colors = colors_of(style, ctx.dark);
  const float radius = std::min(h / 2, 8.0f);
  std::optional<std::uint32_t> fill =
      hovered ? std::optional<std::uint32_t>(colors.hovered) : colors.background;
  if (style == ButtonStyle::Outlined) {
    p.fill_round_rect(rect, radius, gfx::rgb(ctx.dark ? 0x38383D : 0xE2E1DC), 255);
    const gfx::Rect inner{rect.x + 1, rect.y + 1, std::max(rect.w - 2, 0.0f), std::max(rect.h - 2, 0.0f)};
    p.fill_round_rect(inner, radius - 1, gfx::rgb(*fill), 255);
  } else if (fill) {
    p.fill_round_rect(rect, radius, gfx::rgb(*fill), 255);
  }
  const std::uint32_t label_color = enabled ? colors.label : (ctx.dark ? 0x85847E : 0x8A8984);
  const float size = style == ButtonStyle::Link ? 12 : (h >= 28 ? 13 : 12);
  const gfx::FontKind kind =
      style == ButtonStyle::Primary && h >= 34 ? gfx::FontKind::Bold : gfx::FontKind::Regular;
  float content =
      label.empty() ? (icon ? 16.0f : 0.0f) : gfx::text_width(kind, size, label) + (icon ? 26.0f : 0.0f);
  float x = rect.x + (rect.w - content) / 2;
  const float centre = rect.y + h / 2;
  if (icon) {
    gfx::draw_icon(p, *icon, x, centre - 8, 16, gfx::rgb(label_color));
    x += 26;
  }
  if (!label.empty())
    p.draw_text(x, centred_top(kind, size, centre), kind, size, label, gfx::rgb(label_color));
  if (!enabled) return false;
  return widget_clicked(ctx, rect);
}

std::optional<bool> toggle_switch(WidgetContext& ctx, float x, float y, bool on) {
  gfx::Painter& p = ctx.painter;
  const gfx::Rect hit{x - 4, y - 14, 44, 28};
  if (widget_hovered(ctx, hit)) ctx.hovered_clickable = true;
  p.fill_round_rect(gfx::Rect{x, y - 9, 36, 18}, 9,
                    on ? themed(ctx.dark, 0x2563C9, 0x4C8FE6) : themed(ctx.dark, 0x939BA2, 0x4A4D50), 255);
  p.fill_circle(on ? x + 27 : x + 9, y, 9, themed(ctx.dark, 0x555555, 0xD5D9DE));
  if (widget_clicked(ctx, hit)) return !on;
  return std::nullopt;
}

}  // namespace talvoro::ui
