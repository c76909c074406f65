// The Settings page: the form's sections in a scrolling area, and below it "Сохранить", the
// shortcuts, the data folder and the notice of the last save.

#include "i18n/tr.h"
#include "gfx/text_layout.h"
#include "ui/loop/ui_app.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/pages.h"
#include "ui/window/settings_save.h"
#include "ui/window/settings_sections.h"

namespace talvoro::ui {

namespace {

using gfx::FontKind;
using i18n::tr;
using namespace std::chrono_literals;

constexpr ThemeColor kNoticeGreen{0x3B6D11, 0xC0DD97};
constexpr auto kNoticeShown = 4s;

// An outlined button as wide as its label at 13 px and 40 px more; clicked.
bool outlined_button(WidgetContext& ctx, float& x, float top, const std::string& label) {
  const float w = gfx::text_width(FontKind::Regular, 13, label) + 40;
  const bool clicked =
      push_button(ctx, gfx::Rect{x, top, w, 34}, label, ButtonStyle::Outlined, std::nullopt, true);
  x += w;
  return clicked;
}

}  // namespace

void draw_settings_page(UiApp& app, WidgetContext& ctx, const gfx::Rect& page) {
  WindowPageState& state = app.page_state;
  text_at(ctx.painter, page.x + 14, 28, FontKind::Bold, 20, tr("Настройки"),
          palette::kPrimaryText.on(ctx.dark));

  const gfx::Rect content = non_negative(gfx::Rect{page.x + 14, 50, page.w - 24, page.h - 120});
  scroll_area(ctx, "settings", content, [&] {
    return draw_settings_sections(state.settings_form, state.main_handle, state.microphones, ctx, content);
  });

  const float top = page.h - 56;
  float x = content.x;
  if (push_button(ctx, gfx::Rect{x, top, 130, 34}, tr("Сохранить"), ButtonStyle::Primary, std::nullopt, true))
    save_settings_form(app);
  x += 130 + 10;
  if (outlined_button(ctx, x, top, tr("Создать ярлыки"))) create_program_shortcuts(app);
  x += 10;
  if (outlined_button(ctx, x, top, tr("Папка настроек"))) open_data_folder();
  if (state.settings_notice && os::clock().now() - state.settings_notice->second < kNoticeShown)
    text_at(ctx.painter, x + 14, top + 17, FontKind::Regular, 12, state.settings_notice->first,
            kNoticeGreen.on(ctx.dark));
}

}  // namespace talvoro::ui
