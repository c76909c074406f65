#include "ui/window/settings_page_data.h"

namespace talvoro::ui {

void load_settings_form(WindowPageState& state) {
  state.settings_form = settings_snapshot();
}

}  // namespace talvoro::ui
