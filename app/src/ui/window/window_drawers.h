#pragma once
// The two windows' drawers: the settings and activity window and the compact status panel, drawn
// anew every frame into the frame's painter.

#include <cstdint>
#include <optional>

#include "ui/widgets/widget_context.h"
#include "ui/window/usage.h"

namespace talvoro::ui {

struct UiApp;

void draw_main_window(UiApp& app, WidgetContext& ctx, UsageCache& usage);
// A page to show the main window at when the panel asked for it.
std::optional<std::uint8_t> draw_status_panel(float spinner_angle, WidgetContext& ctx);

}  // namespace talvoro::ui
