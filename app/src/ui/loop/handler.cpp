#include "ui/loop/handler.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/command_quoting.h"
#include "config/log.h"
#include "config/presence_switch.h"
#include "config/settings.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "os/files.h"
#include "os/overlay.h"
#include "os/process_start.h"
#include "os/shell.h"
#include "steps/notify_user.h"
#include "gfx/icons.h"
#include "ui/loop/agent_status.h"
#include "ui/loop/capture_failure.h"
#include "ui/loop/frame_copy.h"
#include "ui/sys/balloon.h"
#include "ui/sys/theme.h"
#include "ui/widgets/widgets.h"

namespace talvoro::ui {

namespace {

using i18n::tr;
using Kind = os::UiWindowEvent::Kind;

struct MenuRow {
  os::MenuEntryKind kind;
  const char* label;  // Russian source text
  const char* action;
};

// The tray menu, top to bottom.
constexpr MenuRow kMenu[] = {
    {os::MenuEntryKind::Item, "Панель Talvoro", "panel"},
    {os::MenuEntryKind::Item, "Открыть окно", "open"},
    {os::MenuEntryKind::Separator, "", ""},
    {os::MenuEntryKind::Check, "Пауза", "pause"},
    {os::MenuEntryKind::Check, "Только зрение", "readonly"},
    {os::MenuEntryKind::Check, "Только скриншоты (без дерева элементов)", "source"},
    {os::MenuEntryKind::Separator, "", ""},
    {os::MenuEntryKind::Item, "Выход", "quit"},
};

os::IconPixels active_icon(std::uint32_t size) {
  return os::IconPixels{size, gfx::icon_bitmap(size, "active")};
}

std::optional<UiWindow> open_window(const os::UiWindowAttributes& attributes) {
  const os::WindowHandle h = os::create_ui_window(attributes);
  if (!h) return std::nullopt;
  auto surface = os::create_ui_surface(h);
  if (!surface) {
    os::destroy_window(h);
    return std::nullopt;
  }
  UiWindow w;
  w.window = h;
  w.surface = std::move(surface);
  return w;
}

void request_redraw(const std::optional<UiWindow>& w) {
  if (w) os::ui_request_redraw(w->window);
}

// A redraw of each window that is on screen.
void redraw_shown(UiApp& app) {
  if (app.main_shown) request_redraw(app.main_window);
  if (app.panel_shown) request_redraw(app.panel_window);
}

// Both texts say "в трее" (in the tray).
std::string tray_name_filled(std::string_view source) {
  return tr(source, {{"TRAY_NAME", tr("трее")}});
}

void hide_main_on_close(UiApp& app) {
  os::show_window(app.main_window->window, os::ShowCommand::Hide);
  app.main_shown = false;
  if (app.close_balloon_shown) return;
  app.close_balloon_shown = true;
  tray_balloon(
      "Talvoro",
      tray_name_filled("Talvoro работает в фоне. Нажмите на значок в {TRAY_NAME}, чтобы открыть панель."));
}

std::optional<EditKey> edit_key_of(os::LogicalKey key) {
  switch (key) {
    case os::LogicalKey::Enter:
      return EditKey::Enter;
    case os::LogicalKey::Tab:
      return EditKey::Tab;
    case os::LogicalKey::Left:
      return EditKey::Left;
    case os::LogicalKey::Right:
      return EditKey::Right;
    case os::LogicalKey::Home:
      return EditKey::Home;
    case os::LogicalKey::End:
      return EditKey::End;
    case os::LogicalKey::Backspace:
      return EditKey::Backspace;
    case os::LogicalKey::Delete:
      return EditKey::Delete;
    case os::LogicalKey::Escape:
      return EditKey::Escape;
    case os::LogicalKey::Other:
      break;
  }
  return std::nullopt;
}

// Select all, copy, paste and cut go by the key's place, so that they work in every layout.
std::optional<EditKey> shortcut_of(os::PhysicalKey key) {
  switch (key) {
    case os::PhysicalKey::A:
      return EditKey::SelectAll;
    case os::PhysicalKey::C:
      return EditKey::Copy;
    case os::PhysicalKey::V:
      return EditKey::Paste;
    case os::PhysicalKey::X:
      return EditKey::Cut;
    case os::PhysicalKey::Other:
      break;
  }
  return std::nullopt;
}

void keyboard_rule(UiWindow& w, const os::UiWindowEvent& e) {
  if (!e.pressed) return;
  if (w.input.ctrl) {
    if (auto key = shortcut_of(e.physical)) w.input.keys.push_back(*key);
  } else if (auto key = edit_key_of(e.logical)) {
    w.input.keys.push_back(*key);
  } else if (!e.text.empty()) {
    w.input.typed += e.text;
  }
  os::ui_request_redraw(w.window);
}

std::optional<PointF32> pointer_of(const UiWindow& w, const os::UiWindowEvent& e) {
  const double scale = os::ui_scale_factor(w.window);
  const double s = scale > 0 ? scale : 1.0;
  return PointF32{static_cast<float>(e.x / s), static_cast<float>(e.y / s)};
}

// Input, redraws and theme: what both windows do alike.
void window_input(UiApp& app, UiWindow& w, const os::UiWindowEvent& e) {
  switch (e.kind) {
    case Kind::Key:
      keyboard_rule(w, e);
      break;
    case Kind::Modifiers:
      w.input.ctrl = e.control || e.super;
      break;
    case Kind::PointerMoved:
      w.input.pointer = pointer_of(w, e);
      os::ui_request_redraw(w.window);
      break;
    case Kind::PointerLeft:
      w.input.pointer.reset();
      os::ui_request_redraw(w.window);
      break;
    case Kind::Wheel: {
      const double scale = os::ui_scale_factor(w.window);
      w.input.wheel +=
          static_cast<float>(e.wheel_pixels ? e.wheel / (scale > 0 ? scale : 1.0) / 48.0 : e.wheel);
      os::ui_request_redraw(w.window);
      break;
    }
    case Kind::Button:
      if (e.button != os::PointerButton::Left) break;
      if (e.pressed) {
        w.input.press = w.input.pointer;
        w.input.button_down = true;
      } else {
        w.input.click = w.input.pointer;
        w.input.button_down = false;
      }
      os::ui_request_redraw(w.window);
      break;
    case Kind::Resized:
    case Kind::ScaleChanged:
      os::ui_request_redraw(w.window);
      break;
    case Kind::ThemeChanged:
      app.dark = is_dark_theme();
      redraw_shown(app);
      break;
    case Kind::RedrawRequested:
      draw_window_frame(app, app.main_window && &w == &*app.main_window);
      break;
    default:
      break;
  }
}

void do_menu_action(UiApp& app, const std::string& action, os::UiLoopControl& loop) {
  if (action == "panel") {
    show_panel_popup(app, false, 0);
  } else if (action == "open") {
    show_main_window(app, kKeepPage);
  } else if (action == "pause") {
    set_paused(!is_paused());
  } else if (action == "readonly") {
    set_setting("readonly", !is_read_only());
  } else if (action == "source") {
    set_source(source_mode_name() == "vision" ? "uia" : "vision");
  } else if (action == "quit") {
    quit_ui(app, loop);
  }
}

void tick(UiApp& app) {
  app.tick_count += 1;
  if (app.main_shown && app.page_state.page == kPageOverview && app.status().word == "busy") {
    app.page_state.spinner_phase = std::fmod(app.page_state.spinner_phase + 30.0f, 360.0f);
    request_redraw(app.main_window);
  }
  if (app.panel_shown && app.status().word == "busy") {
    app.spinner_angle = std::fmod(app.spinner_angle + 30.0f, 360.0f);
    request_redraw(app.panel_window);
  }
  if (app.tick_count % 5 != 0) return;
  const steps::AskNotification ask = steps::ask_notification();
  if (ask.changes != app.seen_ask) {
    app.seen_ask = ask.changes;
    // A question the agent no longer waits for is not announced, now or later.
    if (app.status().word == "ask")
      tray_balloon(tr("ИИ ждёт вашего ответа"), ask.text + tr("\nОтветьте в чате ИИ."));
  }
  const std::uint32_t stops = emergency_stop_count();
  if (stops != app.seen_stop) {
    app.seen_stop = stops;
    tray_balloon("Talvoro",
                 tray_name_filled("Агент остановлен (Ctrl+Esc). Продолжить — кнопкой в окне Talvoro или "
                                  "на панели в {TRAY_NAME}."));
  }
  {
    const AgentStatus status = app.status();
    const bool down = status.word == "noserver";
    // Once while it lasts: the window, the panel and the tray keep saying it. The port is tried
    // again meanwhile, and the user learns when the clients can reach the program after all.
    if (down && !app.server_balloon_shown) {
      app.server_balloon_shown = true;
      tray_balloon("Talvoro", status.headline + "\n" + status.detail);
    } else if (!down && app.server_balloon_shown) {
      app.server_balloon_shown = false;
      tray_balloon("Talvoro",
                   tr("Сервер запущен: порт {port}", {{"port", std::to_string(mcp::server_state().port)}}) +
                       "\n" + tr("ИИ-клиенты снова могут подключиться"));
    }
  }
  update_tray(app);
  redraw_shown(app);
}

}  // namespace

void draw_window_frame(UiApp& app, bool main) {
  std::optional<UiWindow>& slot = main ? app.main_window : app.panel_window;
  if (!slot) return;
  UiWindow& w = *slot;
  auto size = os::ui_inner_size(w.window).value_or(std::pair<std::uint32_t, std::uint32_t>{1, 1});
  const std::uint32_t width = std::max<std::uint32_t>(size.first, 1);
  const std::uint32_t height = std::max<std::uint32_t>(size.second, 1);
  const auto scale = static_cast<float>(os::ui_scale_factor(w.window));
  if (!w.buffer || w.buffer->width() != width || w.buffer->height() != height || w.buffer->scale() != scale) {
    w.buffer.reset();
    try {
      w.buffer.emplace(width, height, scale);
    } catch (const std::bad_alloc&) {
      return;  // the window keeps its last picture
    }
  }
  if (!w.surface_sized || w.surface->width() != width || w.surface->height() != height) {
    if (!w.surface->resize(width, height)) return;
    w.surface_sized = true;
  }
  InputState& in = w.input;
  const bool pending = in.click || !in.keys.empty() || !in.typed.empty() || in.wheel != 0;
  WidgetContext ctx{*w.buffer, in, w.widgets, app.dark};
  std::optional<Page> asked;
  dropdown_popup_input(ctx);
  if (main) {
    if (app.pages.draw_main_window) app.pages.draw_main_window(app, ctx, app.main_usage);
  } else if (app.pages.draw_status_panel) {
    asked = app.pages.draw_status_panel(
        app.spinner_angle, ctx, app.status ? app.status() : agent_status(),
        render_demo_enabled() ? std::nullopt
                              : capture_failure(app.screen_engine ? app.screen_engine() : nullptr));
  }
  draw_dropdown_popup(ctx);
  in.click.reset();
  in.wheel = 0;
  in.keys.clear();
  in.typed.clear();
  const os::CursorShape shape = ctx.hovered_clickable ? os::CursorShape::Hand
                                : ctx.hovered_text    ? os::CursorShape::IBeam
                                                      : os::CursorShape::Arrow;
  if (shape != w.cursor) {
    w.cursor = shape;
    os::ui_set_cursor(w.window, shape);
  }
  const std::size_t count = std::min<std::size_t>(std::size_t{width} * height,
                                                  std::size_t{w.surface->width()} * w.surface->height());
  copy_rgba_to_xrgb(w.buffer->pixels().data(), w.surface->pixels(), count);
  (void)w.surface->present();  // a failed present is tried again with the next frame
  if (asked) show_main_window(app, *asked);
  if (pending || ctx.changed) os::ui_request_redraw(w.window);
}

void handle_resumed(UiApp& app) {
  if (app.windows_created) return;
  app.windows_created = true;
  os::UiWindowAttributes main;
  main.title = "Talvoro";
  main.width = 1040;
  main.height = 700;
  main.min_size = std::make_pair(860.0, 560.0);
  main.window_icon = active_icon(64);
  main.taskbar_icon = active_icon(256);
  app.main_window = open_window(main);
  if (app.main_window) app.page_state.main_handle = app.main_window->window;

  os::UiWindowAttributes panel;
  panel.title = "Talvoro";
  panel.width = 360;
  panel.height = 372;
  panel.resizable = false;
  panel.decorations = false;
  panel.topmost = true;
  panel.taskbar_button = false;
  app.panel_window = open_window(panel);
  if (app.panel_window) os::ui_set_corner_preference(app.panel_window->window, 2);  // DWMWCP_ROUND

  std::vector<os::MenuEntry> entries;
  const bool checks[] = {false, false, false, is_paused(), is_read_only(), source_mode_name() == "vision"};
  for (std::size_t i = 0; i < std::size(kMenu); ++i) {
    os::MenuEntry e;
    e.kind = kMenu[i].kind;
    e.label = kMenu[i].kind == os::MenuEntryKind::Separator ? std::string() : tr(kMenu[i].label);
    e.checked = i < std::size(checks) && checks[i];
    entries.push_back(std::move(e));
  }
  app.menu = os::create_tray_menu(entries);
  for (std::size_t i = 0; i < std::size(kMenu); ++i) {
    if (kMenu[i].kind == os::MenuEntryKind::Separator) continue;
    app.menu_ids.emplace_back(app.menu->id(i), kMenu[i].action);
    if (kMenu[i].kind == os::MenuEntryKind::Check) app.check_items.emplace_back(kMenu[i].action, i);
  }
  app.tray_tooltip = "Talvoro — " + tr("работает");
  app.tray = os::create_tray_icon(active_icon(32), app.tray_tooltip, app.menu);
  app.tray_icon_name = "active";
  if (!app.hidden_at_start) show_main_window(app, kKeepPage);
}

void handle_window_event(UiApp& app, const os::UiWindowEvent& e) {
  const bool main = app.main_window && e.window == app.main_window->window;
  if (!main && !app.panel_window) return;
  UiWindow& w = main ? *app.main_window : *app.panel_window;
  switch (e.kind) {
    case Kind::CloseRequested:
      if (main)
        hide_main_on_close(app);
      else
        hide_panel(app);
      return;
    case Kind::Unfocused:
      if (main) return;
      // The click that opened the panel may take the focus from it a moment later.
      if (!app.panel_shown_at || os::clock().now() - *app.panel_shown_at < std::chrono::milliseconds(301))
        return;
      hide_panel(app);
      return;
    case Kind::Key:
      if (!main && e.pressed && e.logical == os::LogicalKey::Escape) {
        hide_panel(app);
        return;
      }
      break;
    default:
      break;
  }
  window_input(app, w, e);
}

void handle_ui_event(UiApp& app, UiEvent event, os::UiLoopControl& loop) {
  switch (event.tag) {
    case UiEventTag::TrayClick:
      if (event.tray.button == os::PointerButton::Left && event.tray.state == os::ButtonState::Up)
        show_panel_popup(app, true, event.tray.x);
      break;
    case UiEventTag::TrayDoubleClick:
      if (event.tray.button == os::PointerButton::Left) show_main_window(app, kKeepPage);
      break;
    case UiEventTag::TrayEnter:
    case UiEventTag::TrayMove:
    case UiEventTag::TrayLeave:
      break;
    case UiEventTag::Menu: {
      auto it = std::find_if(app.menu_ids.begin(), app.menu_ids.end(),
                             [&](const auto& pair) { return pair.first == event.menu_id; });
      if (it != app.menu_ids.end()) do_menu_action(app, it->second, loop);
      update_tray(app);
      redraw_shown(app);
      break;
    }
    case UiEventTag::Show:
      show_main_window(app, event.page);
      break;
    case UiEventTag::Panel:
      // A second start or --panel asks for the panel: an open one stays open.
      if (!app.panel_shown) show_panel_popup(app, false, 0);
      break;
    case UiEventTag::Tick:
      tick(app);
      break;
    case UiEventTag::Redraw:
      redraw_shown(app);
      break;
    case UiEventTag::Restart:
      if (restart_program(app)) {
        app.tray.reset();
        loop.exit();
      }
      break;
    case UiEventTag::Quit:
      quit_ui(app, loop);
      break;
    case UiEventTag::RunOnUi:
      if (event.run_on_ui) {
        auto closure = std::move(event.run_on_ui);
        closure(app);
      }
      redraw_shown(app);
      break;
  }
}

bool restart_program(UiApp& app) {
  const std::filesystem::path exe = os::exe_path().value_or(std::filesystem::path());
  const std::string command = join_command_line({os::path_to_utf8(exe), "app"});
  auto started =
      os::create_process_with_env(exe, command, "TALVORO_WAIT_PID", std::to_string(os::current_process_id()));
  if (started) return true;
  // The program keeps running with its tray icon rather than vanishing.
  log_line("talvoro: restart failed: " + started.error().text());
  start_message_box_worker(
      MessageBoxJob{tr("Не удалось перезапустить Talvoro: {e}", {{"e", started.error().text()}}),
                    app.page_state.main_handle.value_or(os::WindowHandle{}), MessageBoxKind::Error});
  return false;
}

void dispatch_loop_event(UiApp& app, UiChannel& channel, const os::UiLoopEvent& event,
                         os::UiLoopControl& loop) {
  switch (event.kind) {
    case os::UiLoopEvent::Kind::Resumed:
      handle_resumed(app);
      break;
    case os::UiLoopEvent::Kind::Window:
      handle_window_event(app, event.window);
      break;
    case os::UiLoopEvent::Kind::Wake: {
      struct Watch final : os::UiLoopControl {
        os::UiLoopControl& inner;
        bool exited = false;
        explicit Watch(os::UiLoopControl& l) : inner(l) {}
        void exit() override {
          exited = true;
          inner.exit();
        }
      } watch(loop);
      for (UiEvent& e : channel.take_all()) {
        if (watch.exited) break;  // the rest goes with the channel
        handle_ui_event(app, std::move(e), watch);
      }
      break;
    }
  }
}

}  // namespace talvoro::ui
