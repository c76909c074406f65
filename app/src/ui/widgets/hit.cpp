#include "ui/widgets/widgets.h"

namespace talvoro::ui {

namespace {

bool in_half_open(PointF32 p, float y_shift, const gfx::Rect& r) {
  const float y = p.y - y_shift;
  return p.x >= r.x && p.x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The painter's clip in window coordinates, the whole surface when none is pushed.
gfx::Rect current_clip(const gfx::Painter& p) {
  if (!p.clip_stack().empty()) return p.clip_stack().back();
  return gfx::Rect{0, 0, static_cast<float>(p.width()) / p.scale(),
                   static_cast<float>(p.height()) / p.scale()};
}

}  // namespace

bool widget_hovered(const WidgetContext& ctx, const gfx::Rect& rect) {
  if (!ctx.input.pointer) return false;
  const PointF32 at = *ctx.input.pointer;
  if (ctx.state.popup && in_half_open(at, 0, ctx.state.popup->rect)) return false;
  if (!in_half_open(at, 0, current_clip(ctx.painter))) return false;
  return in_half_open(at, ctx.painter.offset_y(), rect);
}

bool widget_clicked(WidgetContext& ctx, const gfx::Rect& rect) {
  if (!ctx.input.click) return false;
  const PointF32 click = *ctx.input.click;
  const PointF32 press = ctx.input.press.value_or(click);
  const float shift = ctx.painter.offset_y();
  if (!in_half_open(click, shift, rect) || !in_half_open(press, shift, rect)) return false;
  if (!in_half_open(click, 0, current_clip(ctx.painter))) return false;
  ctx.input.click.reset();
  ctx.changed = true;
  return true;
}

}  // namespace talvoro::ui
