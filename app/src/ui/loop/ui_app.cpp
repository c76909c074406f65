#include "ui/loop/ui_app.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/switches.h"
#include "i18n/tr.h"
#include "os/overlay.h"
#include "os/windows.h"
#include "gfx/icons.h"
#include "ui/loop/server_state.h"
#include "ui/loop/window_fit.h"
#include "ui/sys/theme.h"

namespace talvoro::ui {

namespace {

struct TrayMode {
  const char* icon;
  std::string tooltip;  // translated
};

TrayMode tray_mode(const mcp::ServerState& server) {
  // No mode matters while no agent can reach the program.
  if (server.phase == mcp::ServerPhase::PortInUse)
    return {"paused",
            i18n::tr("сервер не запущен: порт {port} занят", {{"port", std::to_string(server.port)}})};
  if (server.phase == mcp::ServerPhase::Failed) return {"paused", i18n::tr("сервер не запущен")};
  if (is_paused()) return {"paused", i18n::tr("пауза")};
  if (is_read_only()) return {"readonly", i18n::tr("только зрение")};
  return {"active", i18n::tr("работает")};
}

bool wanted_check(const std::string& action) {
  if (action == "pause") return is_paused();
  if (action == "readonly") return is_read_only();
  return source_mode_name() == "vision";
}

std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

UiApp new_ui_app(bool hidden_at_start) {
  UiApp app;
  app.page_state = new_window_page_state();
  app.main_usage.started = os::clock().now();
  app.dark = is_dark_theme();
  app.hidden_at_start = hidden_at_start;
  return app;
}

void update_tray(UiApp& app) {
  const TrayMode mode = tray_mode(mcp::server_state());
  if (app.menu) {
    for (const auto& [action, index] : app.check_items) {
      const bool wanted = wanted_check(action);
      if (app.menu->checked(index) != wanted) app.menu->set_checked(index, wanted);
    }
  }
  const std::string tooltip = "Talvoro — " + mode.tooltip;
  if (app.tray_icon_name == mode.icon && app.tray_tooltip == tooltip) return;
  const bool new_icon = app.tray_icon_name != mode.icon;
  app.tray_icon_name = mode.icon;
  app.tray_tooltip = tooltip;
  if (!app.tray) return;
  // A refused change is not tried again until the mode changes.
  if (new_icon) app.tray->set_icon(os::IconPixels{32, gfx::icon_bitmap(32, mode.icon)});
  app.tray->set_tooltip(tooltip);
}

void hide_panel(UiApp& app) {
  if (!app.panel_shown) return;
  if (app.panel_window) os::show_window(app.panel_window->window, os::ShowCommand::Hide);
  app.panel_shown = false;
  app.panel_hidden_at = os::clock().now();
}

void show_panel_popup(UiApp& app, bool at_point, double x) {
  if (app.panel_shown) {
    hide_panel(app);
    return;
  }
  const os::SteadyTime now = os::clock().now();
  if (app.panel_hidden_at && now - *app.panel_hidden_at < kPanelReopenPause) return;
  if (!app.panel_window) return;
  const os::WindowHandle h = app.panel_window->window;
  const double s = os::ui_scale_factor(h);
  const std::int32_t w = saturating_i32(360 * s);
  const std::int32_t height = saturating_i32(372 * s);
  const os::Rect area = os::work_area().value_or(os::Rect{0, 0, os::system_metric(os::SystemMetric::CxScreen),
                                                          os::system_metric(os::SystemMetric::CyScreen)});
  std::int32_t left = at_point ? saturating_i32(x) - w / 2 : area.right - w - 12;
  const std::int32_t lo = area.left + 12;
  const std::int32_t hi = std::max(lo, area.right - w - 12);
  left = std::clamp(left, lo, hi);
  const std::int32_t top = area.bottom - height - 12;
  os::set_window_pos(h, os::WindowHandle{}, left, top, 0, 0,
                     os::swp::kNoSize | os::swp::kNoZOrder | os::swp::kNoActivate);
  os::ui_request_redraw(h);
  os::show_window(h, os::ShowCommand::Show);
  os::ui_focus_window(h);
  os::ui_request_redraw(h);
  app.panel_shown = true;
  app.panel_shown_at = now;
}

void show_main_window(UiApp& app, Page page) {
  hide_panel(app);
  if (page != kKeepPage && app.pages.switch_page) app.pages.switch_page(app.page_state, page);
  if (app.main_window) {
    const os::WindowHandle h = app.main_window->window;
    // The first placement and every restore: at its designed size it may be larger than the screen.
    // A hidden window is fitted before it shows, so that nobody sees it larger than the screen.
    if (os::is_iconic(h)) os::show_window(h, os::ShowCommand::Restore);
    fit_into_work_area(h);
    os::show_window(h, os::ShowCommand::Show);
    os::set_window_pos(h, os::kHwndTopmost, 0, 0, 0, 0, os::swp::kNoMove | os::swp::kNoSize);
    os::ui_focus_window(h);
    os::ui_request_redraw(h);
    // On top for a moment, so that it comes in front of whatever had the focus, then ordinary.
    start_post_after_delay(kTopmostSpell, UiEvent::run([](UiApp& later) {
                             if (!later.main_window) return;
                             os::set_window_pos(later.main_window->window, os::kHwndNoTopmost, 0, 0, 0, 0,
                                                os::swp::kNoMove | os::swp::kNoSize | os::swp::kNoActivate);
                           }));
  }
  app.main_shown = true;
}

void quit_ui(UiApp& app, os::UiLoopControl& loop) {
  app.tray.reset();
  loop.exit();
}

}  // namespace talvoro::ui
