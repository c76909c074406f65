#pragma once
// UiEvent, the one message other threads send the interface, and the posting side of the UI loop:
// send_ui_event from any thread, the delayed post, the tray and menu forwarders, the restart and
// the message-box worker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "os/ui.h"
#include "ui/sys/message_box.h"

namespace talvoro::ui {

struct UiApp;

// A page of the settings and activity window; 255 in a Show keeps the current page.
using Page = std::uint8_t;
inline constexpr Page kKeepPage = 255;

enum class UiEventTag : std::uint8_t {
  TrayClick = 0,
  TrayDoubleClick = 1,
  TrayEnter = 2,
  TrayMove = 3,
  TrayLeave = 4,
  Menu = 5,
  Show = 6,
  Panel = 7,
  Tick = 8,
  Redraw = 9,
  Restart = 10,
  Quit = 11,
  RunOnUi = 12,
};

// One tagged value; it owns its payload, and a discarded RunOnUi closure never runs.
struct UiEvent {
  UiEventTag tag = UiEventTag::Tick;
  os::TrayEvent tray;                     // 0 to 4
  std::string menu_id;                    // Menu
  Page page = kKeepPage;                  // Show
  std::function<void(UiApp&)> run_on_ui;  // RunOnUi

  static UiEvent of(UiEventTag tag);
  static UiEvent tray_event(const os::TrayEvent& event);
  static UiEvent menu(std::string id);
  static UiEvent show(Page page);
  static UiEvent run(std::function<void(UiApp&)> closure);
};

// Queues the event behind every event sent before it and wakes the loop; without a running loop
// (never built, or ended) the event is dropped. Never blocks beyond the short send.
void send_ui_event(UiEvent event);

// Starts a short-lived unnamed thread of the interface (a delayed post, a message box); it ends
// by itself.
void start_short_thread(std::function<void()> body);
// Waits until every short-lived thread started so far has ended (tests, which must not leave one
// behind that posts into the next test's loop).
void wait_for_short_threads();

// The body of a short-lived thread: sleeps, then sends.
void post_after_delay(std::chrono::milliseconds delay, UiEvent event);
// Starts that thread.
void start_post_after_delay(std::chrono::milliseconds delay, UiEvent event);

// Sends Restart.
void post_restart();

// The tray and menu facilities' handlers: they only post.
void forward_tray_event(const os::TrayEvent& event);
void forward_menu_event(const std::string& id);

struct MessageBoxJob {
  std::string text;
  os::WindowHandle owner;
  MessageBoxKind kind = MessageBoxKind::Information;
};

// Shows the box and drops the answer; on a thread of its own so that the UI never waits.
void message_box_worker(MessageBoxJob job);
void start_message_box_worker(MessageBoxJob job);

// The body of the thread "ui-tick": Tick every 100 ms, forever.
[[noreturn]] void ui_tick_thread();

}  // namespace talvoro::ui
