#pragma once
// The Settings page's form, read from the stored settings whenever the page is entered.

#include "ui/loop/page_state.h"

namespace talvoro::ui {

// Replaces the page state's settings form with one read now.
void load_settings_form(WindowPageState& state);

}  // namespace talvoro::ui
