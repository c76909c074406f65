#pragma once
// The whole state of the interface, owned by the UI thread while the loop runs: the two windows
// with their frames and input, the tray icon with its menu, and the counters and instants the
// handler keeps between events; and the operations on it that the handler calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "map/engine_state.h"
#include "os/clock.h"
#include "os/ui.h"
#include "gfx/painter.h"
#include "ui/loop/agent_status.h"
#include "ui/loop/page_state.h"
#include "ui/loop/ui_event.h"
#include "ui/loop/usage.h"
#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

struct UiWindow {
  os::WindowHandle window;
  std::unique_ptr<os::UiSurface> surface;
  bool surface_sized = false;
  // The frame's pixel buffer, made for its size and scale.
  std::optional<gfx::Painter> buffer;
  InputState input;
  WidgetState widgets;
  os::CursorShape cursor = os::CursorShape::Arrow;
};

struct UiApp;

// What the loop asks of the window's pages, which stand above it: drawing the two windows and
// loading a page when it is opened. The window's run gives them; without them a frame stays blank
// and a page is not opened.
struct WindowPages {
  std::function<void(UiApp& app, WidgetContext& ctx, UsageCache& usage)> draw_main_window;
  std::function<std::optional<Page>(float spinner_angle, WidgetContext& ctx, const AgentStatus& status,
                                    const std::optional<std::string>& capture_failure)>
      draw_status_panel;
  std::function<void(WindowPageState& state, std::uint8_t page)> switch_page;
};

struct UiApp {
  WindowPageState page_state;
  std::optional<UiWindow> main_window;
  bool main_shown = false;
  UsageCache main_usage;
  std::optional<UiWindow> panel_window;
  float spinner_angle = 0;
  bool panel_shown = false;
  // (menu item id, action word) of the six items, and (action word, entry index) of the three
  // check items.
  std::vector<std::pair<std::string, std::string>> menu_ids;
  std::vector<std::pair<std::string, std::size_t>> check_items;
  std::shared_ptr<os::TrayMenu> menu;
  std::unique_ptr<os::TrayIcon> tray;
  std::optional<os::SteadyTime> panel_hidden_at;
  std::optional<os::SteadyTime> panel_shown_at;
  std::string tray_icon_name;
  std::string tray_tooltip;
  std::uint64_t tick_count = 0;
  std::uint32_t seen_ask = 0;
  std::uint32_t seen_stop = 0;
  bool dark = false;
  bool hidden_at_start = false;
  bool windows_created = false;
  bool close_balloon_shown = false;
  // The balloon that says the MCP server does not run was shown, and the one that says it runs
  // again is due once it serves.
  bool server_balloon_shown = false;
  // Where the heartbeat asks what the agent does.
  std::function<AgentStatus()> status = agent_status;
  // The screen engine the window's pages read and rescan; none before the engine has started.
  std::function<map::Engine*()> screen_engine = map::engine_if_created;
  WindowPages pages;
};

// The state before the windows exist; reads the theme once.
UiApp new_ui_app(bool hidden_at_start);

// Icon, tooltip and check marks from the mode: no server, paused, read-only or working.
void update_tray(UiApp& app);

// Toggles the panel: beside the tray, 12 pixels above the bottom of the work area, centred on the
// click's x when at_point.
void show_panel_popup(UiApp& app, bool at_point, double x);

// Shows, restores and focuses the main window at the page (255 keeps it), on top for 150 ms.
void show_main_window(UiApp& app, Page page);

// Removes the tray icon and asks the loop to exit.
void quit_ui(UiApp& app, os::UiLoopControl& loop);

// Hides the panel when it is shown, stamping the hide.
void hide_panel(UiApp& app);

inline constexpr std::chrono::milliseconds kPanelReopenPause{300};
inline constexpr std::chrono::milliseconds kTopmostSpell{150};

}  // namespace talvoro::ui
