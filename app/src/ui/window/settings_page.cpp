#include "i18n/tr.h"
#include "ui/window/page_kit.h"
#include "ui/window/pages.h"

namespace talvoro::ui {

// The sections and their rows come with the Settings page itself; until then its title.
void draw_settings_page(UiApp&, WidgetContext& ctx, const gfx::Rect& content) {
  draw_page_header(ctx.painter, ctx.dark, content.w, i18n::tr("Настройки"), std::nullopt);
}

}  // namespace talvoro::ui
