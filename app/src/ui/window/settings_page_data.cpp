#include "ui/window/settings_page_data.h"

namespace talvoro::ui {

// The form and the page that edits it come with the Settings page; until then there is nothing
// to read.
void load_settings_form(WindowPageState&) {}

}  // namespace talvoro::ui
