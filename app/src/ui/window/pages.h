#pragma once
// The drawers of the window's pages, one file each; the main window hands each its part of the
// frame. Coordinates are logical pixels of the frame; the content area starts at x 220.

#include "gfx/painter.h"
#include "ui/loop/usage.h"
#include "ui/widgets/widget_context.h"
#include "ui/window/window_stats.h"

namespace talvoro::ui {

struct UiApp;

void draw_overview_page(UiApp& app, WidgetContext& ctx, const gfx::Rect& content, UsageCache& usage,
                        const WindowStats& stats);
void draw_activity_page(UiApp& app, WidgetContext& ctx, float content_width);
void draw_map_page(UiApp& app, WidgetContext& ctx, float content_width);
void draw_connection_page(UiApp& app, WidgetContext& ctx, const gfx::Rect& content);
void draw_settings_page(UiApp& app, WidgetContext& ctx, const gfx::Rect& content);

}  // namespace talvoro::ui
