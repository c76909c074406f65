#include "ui/window/window_drawers.h"

#include "ui/widgets/text_metrics.h"

namespace talvoro::ui {

namespace {

// The background and the name: what the windows show until their pages are drawn here.
void draw_name_on(WidgetContext& ctx, std::uint32_t light, std::uint32_t dark) {
  gfx::Painter& p = ctx.painter;
  const float w = static_cast<float>(p.width()) / p.scale();
  const float h = static_cast<float>(p.height()) / p.scale();
  p.fill_rect(gfx::Rect{0, 0, w, h}, themed(ctx.dark, light, dark));
  p.draw_text(24, centred_top(gfx::FontKind::Bold, 15, 28), gfx::FontKind::Bold, 15, "Talvoro",
              themed(ctx.dark, 0x1A1A1A, 0xF1F1F1));
}

}  // namespace

void draw_main_window(UiApp&, WidgetContext& ctx, UsageCache&) {
  draw_name_on(ctx, 0xF4F4F2, 0x1B1B1D);
}

std::optional<std::uint8_t> draw_status_panel(float, WidgetContext& ctx) {
  draw_name_on(ctx, 0xFFFFFF, 0x262629);
  return std::nullopt;
}

}  // namespace talvoro::ui
