#pragma once
// The window application's own interface: the main-thread event loop (a message window woken by a
// posted message, never polled), top-level windows drawn from a software frame (a 32-bit DIB
// section presented with BitBlt), their cursors and the DWM corner preference, and the tray icon
// with its right-click menu and balloons. Showing, moving and raising the windows go through
// os/windows.h like any other window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/windows.h"

namespace talvoro::os {

enum class PointerButton : std::uint8_t { Left, Right, Middle, Other };
enum class ButtonState : std::uint8_t { Up, Down };
enum class CursorShape : std::uint8_t { Arrow, Hand, IBeam };

// Keys by their meaning, for the editing keys the interface knows.
enum class LogicalKey : std::uint8_t { Other, Enter, Tab, Left, Right, Home, End, Backspace, Delete, Escape };
// Keys by their place on the keyboard, whatever the layout types there (scan codes 0x1E, 0x2E,
// 0x2F, 0x2D).
enum class PhysicalKey : std::uint8_t { Other, A, C, V, X };

// One input or state event of one of the program's windows, delivered on the UI thread.
struct UiWindowEvent {
  enum class Kind : std::uint8_t {
    CloseRequested,
    Focused,
    Unfocused,
    Key,           // pressed, logical, physical, text
    Modifiers,     // control, super
    PointerMoved,  // x, y: physical pixels of the client area
    PointerLeft,
    Wheel,   // wheel: lines, or physical pixels when wheel_pixels
    Button,  // button, pressed
    Resized,
    ScaleChanged,
    ThemeChanged,
    RedrawRequested,
    Other,
  };
  WindowHandle window;
  Kind kind = Kind::Other;
  bool pressed = false;
  LogicalKey logical = LogicalKey::Other;
  PhysicalKey physical = PhysicalKey::Other;
  std::string text;  // what the key types, UTF-8; may be empty
  bool control = false;
  bool super = false;
  double x = 0;
  double y = 0;
  bool wheel_pixels = false;
  double wheel = 0;  // positive: away from the user
  PointerButton button = PointerButton::Other;
};

// What the loop hands its handler: its first start, a wake-up posted from some thread, or a
// window event.
struct UiLoopEvent {
  enum class Kind : std::uint8_t { Resumed, Wake, Window };
  Kind kind = Kind::Wake;
  UiWindowEvent window;
};

// The running loop, for its handler: asks it to return once the current event is handled.
class UiLoopControl {
 public:
  virtual ~UiLoopControl() = default;
  virtual void exit() = 0;
};

using UiLoopHandler = std::function<void(const UiLoopEvent&, UiLoopControl&)>;

// Wakes the loop from any thread; posting to a loop that has ended does nothing.
class UiWaker {
 public:
  virtual ~UiWaker() = default;
  virtual void wake() = 0;
};

// The event loop of the calling thread with its hidden message window.
class UiLoop {
 public:
  virtual ~UiLoop() = default;
  // Shared, so that senders may keep it after the loop has gone.
  virtual std::shared_ptr<UiWaker> waker() = 0;
  // Delivers Resumed once, then every message as it comes, sleeping in between; returns after
  // the handler asked for the exit.
  virtual void run(const UiLoopHandler& handler) = 0;
};

// None when the message window cannot be made.
std::unique_ptr<UiLoop> create_ui_loop();

// Straight-alpha red, green, blue, alpha rows of a square icon.
struct IconPixels {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;
};

struct UiWindowAttributes {
  std::string title;
  double width = 0;  // inner size, logical pixels
  double height = 0;
  std::optional<std::pair<double, double>> min_size;
  bool resizable = true;
  bool decorations = true;  // title bar and borders; without, the drop shadow of a popup
  bool topmost = false;
  bool taskbar_button = true;
  std::optional<IconPixels> window_icon;   // title bar
  std::optional<IconPixels> taskbar_icon;  // taskbar and Alt+Tab
};

// Creates a hidden top-level window; the null handle when it cannot be made.
WindowHandle create_ui_window(const UiWindowAttributes& attributes);
// The client area in physical pixels.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ui_inner_size(WindowHandle h);
// The work area (the screen without the taskbar) of the monitor the window is on, or nearest to:
// MonitorFromWindow(MONITOR_DEFAULTTONEAREST) and GetMonitorInfoW; none when it cannot be told.
std::optional<Rect> ui_monitor_work_area(WindowHandle h);
// The window's DPI over 96.
double ui_scale_factor(WindowHandle h);
// Asks for a RedrawRequested event of the window (InvalidateRect; the system merges requests).
void ui_request_redraw(WindowHandle h);
// The shape shown while the pointer is over the client area.
void ui_set_cursor(WindowHandle h, CursorShape shape);
// Keyboard focus and the foreground.
void ui_focus_window(WindowHandle h);
// DWMWA_WINDOW_CORNER_PREFERENCE; false where the system has no such attribute.
bool ui_set_corner_preference(WindowHandle h, std::uint32_t preference);

// The software frame of one window: 0x00RRGGBB pixels, rows top-down, presented with BitBlt.
class UiSurface {
 public:
  virtual ~UiSurface() = default;
  // False when the buffer cannot be made; the old one stays.
  virtual bool resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual std::uint32_t* pixels() = 0;
  virtual bool present() = 0;
};

// None when the window has no device context.
std::unique_ptr<UiSurface> create_ui_surface(WindowHandle window);

enum class TrayEventKind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };

// One pointer event on the tray icon, as the tray facility reports it.
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  std::string icon_id;
  double x = 0;  // pointer, physical screen pixels
  double y = 0;
  std::uint32_t rect_width = 0;  // the icon's rectangle
  std::uint32_t rect_height = 0;
  double rect_x = 0;
  double rect_y = 0;
  PointerButton button = PointerButton::Left;
  ButtonState state = ButtonState::Up;
};

enum class MenuEntryKind : std::uint8_t { Item, Check, Separator };

struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string label;
  bool checked = false;
};

// The tray icon's right-click menu. Entries are addressed by their index in the list it was made
// from; the id of an entry is the text its menu events carry.
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  virtual std::string id(std::size_t index) const = 0;
  virtual bool checked(std::size_t index) const = 0;
  virtual void set_checked(std::size_t index, bool checked) = 0;
};

std::shared_ptr<TrayMenu> create_tray_menu(const std::vector<MenuEntry>& entries);

// The icon in the notification area; removed when the owner goes. The menu opens on a right click.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual bool set_icon(const IconPixels& icon) = 0;
  virtual bool set_tooltip(std::string_view text) = 0;
};

// On the UI thread, after create_ui_loop. None when the icon cannot be added.
std::unique_ptr<TrayIcon> create_tray_icon(const IconPixels& icon, std::string_view tooltip,
                                           std::shared_ptr<TrayMenu> menu);

// The process-wide handlers of tray pointer events and menu choices, called on the UI thread
// while the tray's message is handled.
void set_tray_event_handler(std::function<void(const TrayEvent&)> handler);
void set_menu_event_handler(std::function<void(const std::string& id)> handler);

// The window class of the tray facility's hidden window, one per tray icon.
inline constexpr std::u16string_view kTrayWindowClass = u"tray_icon_app";

// Shell_NotifyIconW(NIM_MODIFY) of the icon (window, id) with NIF_INFO, the information icon and
// these zero-terminated fields; false when the shell refuses.
bool notify_icon_balloon(WindowHandle window, std::uint32_t id, const char16_t (&title)[64],
                         const char16_t (&body)[256]);

}  // namespace talvoro::os
