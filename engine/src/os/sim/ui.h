#pragma once
// The stand-in side of the window application's interface (os/ui.h), the clipboard and the message
// boxes: its windows are stand-in windows on the desktop whose pixels are the last presented
// frame, the tray icon, its menu and balloons are recorded, and tests script the input.
//
// The loop delivers, in this order of preference: a wake-up, a queued window event, a pending
// redraw (as Windows sends WM_PAINT only when nothing else waits), and when all is quiet the next
// scripted step, which runs on the loop's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/sim/pixels.h"
#include "os/ui.h"

namespace talvoro::os::sim {

// What the program did with one of its interface windows.
struct SimUiWindow {
  WindowHandle handle;
  UiWindowAttributes attributes;
  CursorShape cursor = CursorShape::Arrow;
  int cursor_sets = 0;
  int presents = 0;
  int redraw_requests = 0;
  std::optional<std::uint32_t> corner_preference;
  // The last presented frame, its 0x00RRGGBB words in `xrgb`.
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  std::shared_ptr<const SimImage> frame;
};

struct SimTray {
  WindowHandle window;  // the hidden window of class "tray_icon_app"
  IconPixels icon;
  std::string tooltip;
  int icon_sets = 0;
  int tooltip_sets = 0;
  std::vector<MenuEntry> menu;  // with the check marks as they are now
};

struct SimBalloon {
  WindowHandle window;
  std::uint32_t id = 0;
  std::u16string title;
  std::u16string body;
};

struct SimMessageBox {
  WindowHandle owner;
  std::u16string text;
  std::u16string caption;
  std::uint32_t style = 0;
};

std::optional<SimUiWindow> ui_window(WindowHandle h);
std::vector<WindowHandle> ui_windows();
// The window that has the keyboard focus among the program's own; none.
WindowHandle ui_focused_window();
std::optional<SimTray> tray();
// Tray icons created in this process so far (a removed one counts).
int trays_created();
std::vector<SimBalloon> balloons();
std::vector<SimMessageBox> message_boxes();

// Makes the next tray icons fail to be added.
void set_tray_fails(bool fails);
// Makes the next windows fail to be created when their title matches (empty: all).
void set_ui_window_fails(std::optional<std::string> title);
// The button the next message boxes answer with (kIdOk, kIdYes, kIdNo; 0: the box cannot show).
void set_message_box_answer(int answer);

// Queues a window event for the running loop (any thread).
void push_ui_window_event(const UiWindowEvent& event);
// Queues a step to run on the loop's thread once it is idle.
void script_ui_step(std::function<void()> step);
// Runs the tray facility's handler as a click on the icon would (on the loop's thread).
void click_tray(const TrayEvent& event);
// Chooses a menu entry by its index, as a right click and a choice would.
void choose_tray_menu_entry(std::size_t index);

// Delivers everything queued (wake-ups, window events, redraws, scripted steps) to `handler` on
// the calling thread until nothing is left; for tests that drive the handler without run(). How
// many were delivered.
int run_ui_until_idle(UiLoop& loop, const UiLoopHandler& handler);

// The clipboard of the stand-in desktop: text, something that is not text, or nothing.
void set_clipboard_text(std::optional<std::u16string> units);
void set_clipboard_picture_only();
// The text as it lies on the clipboard (without the terminating zero); none when it holds no text.
std::optional<std::u16string> clipboard_text();
// Another program holds the clipboard for the next `attempts` opens.
void set_clipboard_busy(int attempts);
int clipboard_open_attempts();
void reset_clipboard();

// Back to nothing recorded: no windows, tray, balloons, boxes or scripted steps; the clipboard
// empty and free.
void reset_ui();

}  // namespace talvoro::os::sim
