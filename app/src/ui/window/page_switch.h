#pragma once
// Opening a page of the settings and activity window.

#include <cstdint>

#include "ui/loop/page_state.h"

namespace talvoro::ui {

// Makes the page the current one and loads what it shows on entry.
void switch_page(WindowPageState& state, std::uint8_t page);

}  // namespace talvoro::ui
