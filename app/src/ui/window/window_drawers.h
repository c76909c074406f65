#pragma once
// The two windows' drawers: the settings and activity window and the compact status panel, drawn
// anew every frame into the frame's painter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/loop/agent_status.h"
#include "ui/loop/ui_app.h"
#include "ui/loop/ui_event.h"
#include "ui/loop/usage.h"
#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

void draw_main_window(UiApp& app, WidgetContext& ctx, UsageCache& usage);

// The panel for the agent's status and the capture's failure, if any; the page to show the main
// window at when the user asked for it ("Открыть Talvoro": the Overview, the gear: Settings).
std::optional<Page> draw_status_panel(float spinner_angle, WidgetContext& ctx, const AgentStatus& status,
                                      const std::optional<std::string>& capture_failure = std::nullopt);

// One of the panel's mode tiles; clicked this frame.
bool toggle_tile(WidgetContext& ctx, const gfx::Rect& rect, std::string_view icon, std::string_view label,
                 bool on);

// The drawers above and the page switch, for the loop.
WindowPages window_pages();

}  // namespace talvoro::ui
