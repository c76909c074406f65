#include <algorithm>
#include <cmath>

#include "gfx/text_layout.h"
#include "ui/widgets/text_metrics.h"
#include "ui/widgets/widgets.h"

namespace talvoro::ui {

namespace {

constexpr float kRowHeight = 30;

bool inside(PointF32 p, const gfx::Rect& r) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

}  // namespace

std::optional<std::size_t> dropdown(WidgetContext& ctx, std::string_view id, const gfx::Rect& rect,
                                    const std::vector<std::string>& items, std::size_t selected) {
  gfx::Painter& p = ctx.painter;
  const bool hovered = widget_hovered(ctx, rect);
  if (hovered) ctx.hovered_clickable = true;
  p.fill_round_rect(
      rect, 7, hovered ? themed(ctx.dark, 0xE4E3DF, 0x2C2C30) : themed(ctx.dark, 0xF0F0EE, 0x2E2E32), 255);
  const gfx::Color text_color = themed(ctx.dark, 0x1A1A1A, 0xF1F1F1);
  const std::string shown = selected < items.size() ? items[selected] : std::string();
  p.draw_text(rect.x + 12, centred_top(gfx::FontKind::Regular, 13, rect.y + rect.h / 2),
              gfx::FontKind::Regular, 13, gfx::ellipsize(gfx::FontKind::Regular, 13, shown, rect.w - 44),
              text_color);
  const float cx = rect.x + rect.w - 18, cy = rect.y + rect.h / 2;
  p.stroke_polyline({{cx - 5, cy - 2.5f}, {cx, cy + 2.5f}, {cx + 5, cy - 2.5f}}, text_color, 255, 1.6f);

  if (widget_clicked(ctx, rect)) {
    const float height = static_cast<float>(items.size()) * kRowHeight + 8;
    const float below = rect.y + p.offset_y() + rect.h + 4;
    const float bottom = static_cast<float>(p.height()) / p.scale() - 8;
    float top = below;
    if (below + height > bottom) {
      top = rect.y + p.offset_y() - height - 4;
      if (top <= 8) top = 8;
    }
    ctx.state.popup = DropdownPopup{std::string(id), items, gfx::Rect{rect.x, top, rect.w, height}, selected};
  }
  if (ctx.state.dropdown_choice && ctx.state.dropdown_choice->first == id) {
    const std::size_t index = ctx.state.dropdown_choice->second;
    ctx.state.dropdown_choice.reset();
    ctx.changed = true;
    return index;
  }
  return std::nullopt;
}

void dropdown_popup_input(WidgetContext& ctx) {
  WidgetState& st = ctx.state;
  if (st.popup && ctx.input.click) {
    const PointF32 click = *ctx.input.click;
    const DropdownPopup& list = *st.popup;
    if (inside(click, list.rect)) {
      // The top margin belongs to the first row; the bottom margin to none.
      const float row = std::floor((click.y - list.rect.y - 4) / kRowHeight);
      const std::size_t index = row < 0 ? 0 : static_cast<std::size_t>(row);
      if (index < list.items.size()) st.dropdown_choice = std::make_pair(list.id, index);
    }
    st.popup.reset();
    ctx.input.click.reset();
    ctx.changed = true;
  } else if (st.popup) {
    auto& keys = ctx.input.keys;
    if (std::find(keys.begin(), keys.end(), EditKey::Escape) != keys.end()) {
      st.popup.reset();
      ctx.changed = true;
    }
  }
  if (ctx.input.click && st.focused_field) {
    st.focused_field.reset();
    ctx.changed = true;
  }
}

void draw_dropdown_popup(WidgetContext& ctx) {
  if (!ctx.state.popup) return;
  gfx::Painter& p = ctx.painter;
  const float saved = p.offset_y();
  p.set_offset_y(0);
  const DropdownPopup& list = *ctx.state.popup;
  const gfx::Rect& r = list.rect;
  p.fill_round_rect(gfx::Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2}, 9, themed(ctx.dark, 0xE2E1DC, 0x38383D),
                    255);
  p.fill_round_rect(r, 8, themed(ctx.dark, 0xFFFFFF, 0x262629), 255);
  const gfx::Color text_color = themed(ctx.dark, 0x1A1A1A, 0xF1F1F1);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const gfx::Rect row{r.x + 4, r.y + 4 + kRowHeight * static_cast<float>(i), r.w - 8, kRowHeight};
    const bool hovered = ctx.input.pointer && inside(*ctx.input.pointer, row);
    if (hovered) {
      p.fill_round_rect(row, 6, themed(ctx.dark, 0xE4E3DF, 0x2C2C30), 255);
      ctx.hovered_clickable = true;
    } else if (i == list.selected) {
      p.fill_round_rect(row, 6, themed(ctx.dark, 0xF0F0EE, 0x2E2E32), 255);
    }
    p.draw_text(r.x + 14, centred_top(gfx::FontKind::Regular, 13, row.y + 15), gfx::FontKind::Regular, 13,
                gfx::ellipsize(gfx::FontKind::Regular, 13, list.items[i], r.w - 28), text_color);
  }
  p.set_offset_y(saved);
}

std::optional<std::size_t> segmented(WidgetContext& ctx, float x, float y,
                                     const std::vector<std::string>& options, std::size_t selected) {
  gfx::Painter& p = ctx.painter;
  p.fill_round_rect(gfx::Rect{x, y, segmented_width(options), 30}, 8, themed(ctx.dark, 0xF0F0EE, 0x2E2E32),
                    255);
  std::optional<std::size_t> result;
  float xi = x + 2;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const float w = gfx::text_width(gfx::FontKind::Regular, 12, options[i]) + 22;
    const gfx::Rect seg{xi, y + 2, w, 26};
    if (i == selected) {
      p.fill_round_rect(seg, 6, themed(ctx.dark, 0xFFFFFF, 0x4A4A50), 255);
    } else if (widget_hovered(ctx, seg)) {
      p.fill_round_rect(seg, 6, themed(ctx.dark, 0xE4E3DF, 0x2C2C30), 255);
      ctx.hovered_clickable = true;
    }
    p.draw_text(xi + 11, centred_top(gfx::FontKind::Regular, 12, y + 15), gfx::FontKind::Regular, 12,
                options[i], themed(ctx.dark, 0x1A1A1A, 0xF1F1F1));
    if (i != selected && widget_clicked(ctx, seg)) result = i;
    xi += w;
  }
  return result;
}

float segmented_width(const std::vector<std::string>& options) {
  float sum = 4;
  for (const auto& o : options) sum += gfx::text_width(gfx::FontKind::Regular, 12, o) + 22;
  return sum;
}

float draw_paragraph(gfx::Painter& p, bool dark, float x, float y, float max_width, float size,
                     std::string_view text, std::uint32_t light_rrggbb, std::uint32_t dark_rrggbb) {
  const float lh = std::round(1.45f * size);
  const std::vector<std::string> lines = gfx::wrap_text(size, text, max_width);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.draw_text(x, centred_top(gfx::FontKind::Regular, size, y + static_cast<float>(i) * lh + lh / 2),
                gfx::FontKind::Regular, size, lines[i], themed(dark, light_rrggbb, dark_rrggbb));
  }
  return static_cast<float>(lines.size()) * lh;
}

float text_right(gfx::Painter& p, bool dark, float x, float y, std::string_view text) {
  const float width = gfx::text_width(gfx::FontKind::Regular, 12, text);
  p.draw_text(x - width, centred_top(gfx::FontKind::Regular, 12, y), gfx::FontKind::Regular, 12, text,
              themed(dark, 0x8A8984, 0x85847E));
  return width;
}

}  // namespace talvoro::ui
