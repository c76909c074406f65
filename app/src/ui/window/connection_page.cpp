#include "i18n/tr.h"
#include "ui/window/page_kit.h"
#include "ui/window/pages.h"

namespace talvoro::ui {

// The clients, the key and the prompt come with the Connection page itself; until then its title.
void draw_connection_page(UiApp&, WidgetContext& ctx, const gfx::Rect& content) {
  draw_page_header(ctx.painter, ctx.dark, content.w, i18n::tr("Подключение"), std::nullopt);
}

}  // namespace talvoro::ui
