#pragma once
// Windows and processes: thin calls close to their Win32 namesakes, so that the rules built on
// them stay portable and testable. No call fails with an error: a failing system call gives an
// empty optional, false, zero or the null handle, as its Win32 counterpart does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::os {

// An HWND as a number. Zero is "none".
struct WindowHandle {
  std::uintptr_t value = 0;

  constexpr WindowHandle() = default;
  constexpr explicit WindowHandle(std::uintptr_t v) : value(v) {}
  constexpr explicit operator bool() const { return value != 0; }
  constexpr bool operator==(const WindowHandle&) const = default;
};

// The special insert-after handles of SetWindowPos, with their Win32 values.
inline constexpr WindowHandle kHwndTop{0};
inline constexpr WindowHandle kHwndBottom{1};
inline constexpr WindowHandle kHwndTopmost{static_cast<std::uintptr_t>(-1)};
inline constexpr WindowHandle kHwndNoTopmost{static_cast<std::uintptr_t>(-2)};

using ProcessId = std::uint32_t;
using ThreadId = std::uint32_t;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// A RECT: left, top, right, bottom.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// Window styles (GWL_STYLE), Win32 values.
namespace style {
inline constexpr std::int64_t kDisabled = 0x08000000;  // IsWindowEnabled is false
}  // namespace style

// Extended window styles (GWL_EXSTYLE), Win32 values.
namespace ex_style {
inline constexpr std::int64_t kTopmost = 0x00000008;
inline constexpr std::int64_t kTransparent = 0x00000020;
inline constexpr std::int64_t kToolWindow = 0x00000080;
inline constexpr std::int64_t kAppWindow = 0x00040000;
inline constexpr std::int64_t kLayered = 0x00080000;
inline constexpr std::int64_t kNoActivate = 0x08000000;
}  // namespace ex_style

// LWA_ flags of layered window attributes.
inline constexpr std::uint32_t kLwaColorKey = 0x1;
inline constexpr std::uint32_t kLwaAlpha = 0x2;

struct LayeredAttributes {
  std::uint32_t color_key = 0;
  std::uint8_t alpha = 255;
  std::uint32_t flags = 0;
  bool operator==(const LayeredAttributes&) const = default;
};

enum class AncestorKind { Parent, Root, RootOwner };  // GA_PARENT, GA_ROOT, GA_ROOTOWNER

enum class ShowCommand { Hide, ShowNormal, Minimize, Restore, ShowNoActivate, Show, ShowMinNoActive };

// SetWindowPos flags, Win32 values.
namespace swp {
inline constexpr std::uint32_t kNoSize = 0x0001;
inline constexpr std::uint32_t kNoMove = 0x0002;
inline constexpr std::uint32_t kNoZOrder = 0x0004;
inline constexpr std::uint32_t kNoActivate = 0x0010;
inline constexpr std::uint32_t kShowWindow = 0x0040;
inline constexpr std::uint32_t kHideWindow = 0x0080;
}  // namespace swp

// RedrawWindow flags, Win32 values.
namespace rdw {
inline constexpr std::uint32_t kInvalidate = 0x0001;
inline constexpr std::uint32_t kErase = 0x0004;
inline constexpr std::uint32_t kAllChildren = 0x0080;
inline constexpr std::uint32_t kFrame = 0x0400;
}  // namespace rdw

struct ThreadProcess {
  ThreadId thread_id = 0;  // 0 when the window is gone
  ProcessId process_id = 0;
};

enum class SystemMetric {
  CxScreen,
  CyScreen,
  XVirtualScreen,
  YVirtualScreen,
  CxVirtualScreen,
  CyVirtualScreen
};

// Top-level windows in z-order, top first (EnumWindows).
std::vector<WindowHandle> enum_windows();
// Every descendant of a window, parents before their children (EnumChildWindows).
std::vector<WindowHandle> enum_child_windows(WindowHandle parent);

bool is_window(WindowHandle h);
WindowHandle window_from_point(Point p);
WindowHandle ancestor(WindowHandle h, AncestorKind kind);
// IsChild: whether w is a child or deeper descendant of parent.
bool is_child(WindowHandle parent, WindowHandle w);
// GetParent: the parent of a child window, or the owner of a popup; none for others.
WindowHandle window_parent(WindowHandle h);
// GetDlgCtrlID; 0 when the window has none.
std::int32_t dialog_control_id(WindowHandle h);
// The owner of a top-level window (GetWindow with GW_OWNER); none when it has no owner.
WindowHandle window_owner(WindowHandle h);
WindowHandle desktop_window();

// The window text without sending a message (InternalGetWindowText), at most max_units - 1 units.
std::u16string internal_window_text(WindowHandle h, std::size_t max_units);
// The class name (GetClassNameW), at most max_units - 1 units; empty when it cannot be read.
std::u16string class_name(WindowHandle h, std::size_t max_units);
ThreadProcess window_thread_process_id(WindowHandle h);

bool is_window_visible(WindowHandle h);
bool is_iconic(WindowHandle h);
bool is_zoomed(WindowHandle h);  // IsZoomed: maximised

std::optional<Rect> window_rect(WindowHandle h);                 // GetWindowRect
std::optional<Rect> client_rect(WindowHandle h);                 // GetClientRect: client coordinates
std::optional<Point> client_to_screen(WindowHandle h, Point p);  // ClientToScreen
std::optional<Point> screen_to_client(WindowHandle h, Point p);  // ScreenToClient
std::optional<Rect> dwm_extended_frame_bounds(WindowHandle h);   // DWMWA_EXTENDED_FRAME_BOUNDS
std::optional<std::uint32_t> dwm_cloaked(WindowHandle h);        // DWMWA_CLOAKED

std::int64_t window_style(WindowHandle h);                         // GetWindowLongPtrW(GWL_STYLE)
std::int64_t window_ex_style(WindowHandle h);                      // GetWindowLongPtrW(GWL_EXSTYLE)
std::int64_t set_window_ex_style(WindowHandle h, std::int64_t s);  // returns the previous style
std::optional<LayeredAttributes> layered_window_attributes(WindowHandle h);
bool set_layered_window_attributes(WindowHandle h, const LayeredAttributes& a);
bool redraw_window(WindowHandle h, std::uint32_t rdw_flags);  // whole window, no region

bool show_window(WindowHandle h, ShowCommand cmd);  // true when the window was visible before
bool set_window_pos(WindowHandle h, WindowHandle insert_after, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, std::uint32_t swp_flags);
bool bring_window_to_top(WindowHandle h);
WindowHandle foreground_window();
bool set_foreground_window(WindowHandle h);

ThreadId current_thread_id();
bool attach_thread_input(ThreadId from, ThreadId to, bool attach);

// The full image path of a process (OpenProcess with limited query rights, then
// QueryFullProcessImageNameW), at most max_units units; none when either call fails.
std::optional<std::u16string> process_image_path(ProcessId pid, std::size_t max_units);

// SendMessageTimeoutW with SMTO_ABORTIFHUNG; none when the call fails or times out.
std::optional<std::intptr_t> send_message_timeout(WindowHandle h, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam,
                                                  std::uint32_t timeout_ms);
// The same with a text as lParam, which the system copies into the other process.
std::optional<std::intptr_t> send_message_timeout_text(WindowHandle h, std::uint32_t message,
                                                       std::uintptr_t wparam, std::u16string_view text,
                                                       std::uint32_t timeout_ms);
// The text of a control (an edit field) by WM_GETTEXTLENGTH and WM_GETTEXT, each sent with
// SMTO_ABORTIFHUNG; at most max_units units; none when the window does not answer in time.
std::optional<std::u16string> window_text_message(WindowHandle h, std::size_t max_units,
                                                  std::uint32_t timeout_ms);
// GetMenu: the window's menu bar as a number; 0 when it has none.
std::uintptr_t window_menu(WindowHandle h);
// GetMenuStringW by command id (MF_BYCOMMAND), at most max_units - 1 units; none when it gives 0.
std::optional<std::u16string> menu_string(std::uintptr_t menu, std::uint32_t command_id,
                                          std::size_t max_units);

std::int32_t system_metric(SystemMetric m);
std::uint32_t dpi_for_window(WindowHandle h);  // 96 = 100 %
// The window's DPI awareness is "unaware" (Windows scales it as a bitmap); false when unknown.
bool window_dpi_unaware(WindowHandle h);
std::optional<Point> cursor_pos();  // SetCursorPos is in os/input.h

}  // namespace talvoro::os

template <>
struct std::hash<talvoro::os::WindowHandle> {
  std::size_t operator()(const talvoro::os::WindowHandle& h) const noexcept {
    return std::hash<std::uintptr_t>()(h.value);
  }
};
