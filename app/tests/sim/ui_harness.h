/*
 * Builds input events and feeds them to the real handler, so that a test can inspect the state
 * after every step. The sending helpers queue through the backend or the UI channel and then drain
 * the loop, so later frames and delayed posts have taken effect when they return. A test that must
 * see input before a frame takes it calls handle_window_event on app instead. Simulated failures
 * and screen changes belong between construction, which resets the backend, and start(), which
 * makes the windows and the tray.
 */
#pragma once
// The interface's handler driven frame by frame on the recording backend: the UI application
// state, a loop whose queue the test fills and drains, and the manual clock. Every short-lived
// thread the handler starts (the delayed posts, the message boxes) is waited for before the
// harness looks, so that none of them posts into a later test.

#include <memory>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/ui.h"
#include "ui/loop/handler.h"
#include "ui/window/window_drawers.h"

namespace talvoro::ui::testing {

inline os::UiWindowEvent window_event(os::WindowHandle w, os::UiWindowEvent::Kind kind) {
  os::UiWindowEvent e;
  e.window = w;
  e.kind = kind;
  return e;
}

inline os::UiWindowEvent key_event(os::WindowHandle w, os::LogicalKey logical, os::PhysicalKey physical,
                                   std::string text = {}, bool pressed = true) {
  os::UiWindowEvent e = window_event(w, os::UiWindowEvent::Kind::Key);
  e.pressed = pressed;
  e.logical = logical;
  e.physical = physical;
  e.text = std::move(text);
  return e;
}

inline os::UiWindowEvent pointer_event(os::WindowHandle w, double x, double y) {
  os::UiWindowEvent e = window_event(w, os::UiWindowEvent::Kind::PointerMoved);
  e.x = x;
  e.y = y;
  return e;
}

inline os::UiWindowEvent button_event(os::WindowHandle w, os::PointerButton button, bool pressed) {
  os::UiWindowEvent e = window_event(w, os::UiWindowEvent::Kind::Button);
  e.button = button;
  e.pressed = pressed;
  return e;
}

// By default a left button released, the click that toggles the panel. The height is fixed, so a
// test chooses only where along the taskbar the icon was hit.
inline os::TrayEvent tray_click(double x, os::ButtonState state = os::ButtonState::Up,
                                os::PointerButton button = os::PointerButton::Left) {
  os::TrayEvent e;
  e.kind = os::TrayEventKind::Click;
  e.icon_id = "1";
  e.x = x;
  e.y = 1060;
  e.button = button;
  e.state = state;
  return e;
}

class UiHarness {
 public:
  explicit UiHarness(bool hidden_at_start = true) : scoped_(clock) {
    // Old threads must finish before the reset, or one could still post into the new state. The
    // proxy needs the loop's waker, so the loop is made before it is installed.
    wait_for_short_threads();
    os::sim::reset_ui();
    os::sim::desktop().reset();
    loop_ = os::create_ui_loop();
    install_ui_proxy(channel_, loop_->waker());
    os::set_tray_event_handler(forward_tray_event);
    os::set_menu_event_handler(forward_menu_event);
    app = new_ui_app(hidden_at_start);
    app.pages = window_pages();
  }
  ~UiHarness() {
    wait_for_short_threads();
    channel_->close();
    os::sim::reset_ui();
  }
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // The first resume: windows, menu and tray.
  void start() {
    os::UiLoopEvent resumed{os::UiLoopEvent::Kind::Resumed, {}};
    handle(resumed);
    settle();
  }

  // Delivers everything queued, frames included, and what the short-lived threads post.
  void settle() {
    // Ends only when two drains in a row, with a wait for the threads between them, deliver
    // nothing. If either delivers something, that may have started another thread or asked for a
    // frame, so it goes round again.
    for (;;) {
      const int delivered = os::sim::run_ui_until_idle(
          *loop_, [this](const os::UiLoopEvent& e, os::UiLoopControl&) { handle(e); });
      wait_for_short_threads();
      if (delivered == 0 &&
          os::sim::run_ui_until_idle(
              *loop_, [this](const os::UiLoopEvent& e, os::UiLoopControl&) { handle(e); }) == 0)
        return;
    }
  }

  void event(const os::UiWindowEvent& e) {
    os::sim::push_ui_window_event(e);
    settle();
  }
  void send(UiEvent e) {
    send_ui_event(std::move(e));
    settle();
  }
  void tray(const os::TrayEvent& e) {
    os::sim::click_tray(e);
    settle();
  }
  void menu(std::size_t index) {
    os::sim::choose_tray_menu_entry(index);
    settle();
  }

  os::WindowHandle main() const { return app.main_window ? app.main_window->window : os::WindowHandle{}; }
  os::WindowHandle panel() const { return app.panel_window ? app.panel_window->window : os::WindowHandle{}; }
  bool visible(os::WindowHandle h) const {
    auto w = os::sim::desktop().window(h);
    return w && w->visible;
  }
  int presents(os::WindowHandle h) const {
    auto w = os::sim::ui_window(h);
    return w ? w->presents : 0;
  }
  bool exited() const { return exited_; }

  // Declared before scoped_, which refers to it: members are destroyed in reverse order, so the
  // clock outlives its installation.
  os::ManualClock clock;
  UiApp app;

 private:
  void handle(const os::UiLoopEvent& e) {
    // Only notes that the handler asked to end. The harness goes on, so a test can look at what is
    // left afterwards.
    struct Recording final : os::UiLoopControl {
      bool& exited;
      explicit Recording(bool& flag) : exited(flag) {}
      void exit() override { exited = true; }
    } control(exited_);
    dispatch_loop_event(app, *channel_, e, control);
  }

  os::ScopedClock scoped_;
  std::unique_ptr<os::UiLoop> loop_;
  std::shared_ptr<UiChannel> channel_ = std::make_shared<UiChannel>();
  bool exited_ = false;
};

}  // namespace talvoro::ui::testing
