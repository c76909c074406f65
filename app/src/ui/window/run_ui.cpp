#include "ui/window/run_ui.h"

#include <mutex>
#include <thread>

#include "config/log.h"
#include "config/settings.h"
#include "os/thread.h"
#include "shell/single_instance.h"
#include "ui/loop/handler.h"
#include "ui/window/window_drawers.h"

namespace talvoro::ui {

namespace {

constexpr std::chrono::milliseconds kPanelAfterStart{300};

void register_forwarders() {
  static std::once_flag once;
  std::call_once(once, [] {
    os::set_tray_event_handler(forward_tray_event);
    os::set_menu_event_handler(forward_menu_event);
  });
}

// A second start's signal as the event that shows the window (keeping its page) or the panel.
void post_instance_signal(shell::InstanceSignal signal) {
  send_ui_event(signal == shell::InstanceSignal::Panel ? UiEvent::of(UiEventTag::Panel)
                                                       : UiEvent::show(kKeepPage));
}

void start_ui_threads() {
  // A thread that cannot be started is skipped: the interface runs without its heartbeat, or
  // without an answer to second starts.
  try {
    os::keep_thread(std::thread(ui_tick_thread));
  } catch (const std::system_error&) {
  }
  try {
    os::keep_thread(std::thread([] {
      os::set_current_thread_name("activation");
      shell::instance_signal_listener(post_instance_signal);
    }));
  } catch (const std::system_error&) {
  }
}

}  // namespace

bool hidden_at_start(bool hidden, bool panel) {
  if (hidden || panel) return true;
  const Settings settings = load_settings();
  auto it = settings.find("start_hidden");
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

void run_ui(const UiRunOptions& options) {
  std::unique_ptr<os::UiLoop> loop = os::create_ui_loop();
  if (!loop) {
    log_line("talvoro: the window loop could not be created");
    return;
  }
  auto channel = std::make_shared<UiChannel>();
  install_ui_proxy(channel, loop->waker());
  register_forwarders();
  if (options.start_threads) start_ui_threads();
  UiApp app = new_ui_app(hidden_at_start(options.hidden, options.panel));
  app.pages = window_pages();
  // After the loop has made its windows.
  if (options.panel) start_post_after_delay(kPanelAfterStart, UiEvent::of(UiEventTag::Panel));
  loop->run([&](const os::UiLoopEvent& event, os::UiLoopControl& control) {
    dispatch_loop_event(app, *channel, event, control);
  });
  channel->close();
}

}  // namespace talvoro::ui
