#include "os/windows.h"

#include <dwmapi.h>
#include <windows.h>

#include <array>

#include "os/win32/unique_handle.h"

namespace talvoro::os {

namespace {

HWND hwnd(WindowHandle h) {
  return reinterpret_cast<HWND>(h.value);
}
WindowHandle handle(HWND h) {
  return WindowHandle{reinterpret_cast<std::uintptr_t>(h)};
}

Rect rect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK collect(HWND h, LPARAM list) {
  reinterpret_cast<std::vector<WindowHandle>*>(list)->push_back(handle(h));
  return TRUE;
}

// Texts are read into fixed buffers on the stack; the callers ask for at most 1024 units.
constexpr std::size_t kTextBuffer = 1024;

}  // namespace

std::vector<WindowHandle> enum_windows() {
  std::vector<WindowHandle> out;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::vector<WindowHandle> enum_child_windows(WindowHandle parent) {
  std::vector<WindowHandle> out;
  EnumChildWindows(hwnd(parent), collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

bool is_window(WindowHandle h) {
  return IsWindow(hwnd(h)) != FALSE;
}

WindowHandle window_from_point(Point p) {
  return handle(WindowFromPoint(POINT{p.x, p.y}));
}

WindowHandle ancestor(WindowHandle h, AncestorKind kind) {
  UINT flag = kind == AncestorKind::Parent ? GA_PARENT : kind == AncestorKind::Root ? GA_ROOT : GA_ROOTOWNER;
  return handle(GetAncestor(hwnd(h), flag));
}

bool is_child(WindowHandle parent, WindowHandle w) {
  return IsChild(hwnd(parent), hwnd(w)) != FALSE;
}

WindowHandle window_owner(WindowHandle h) {
  return handle(GetWindow(hwnd(h), GW_OWNER));
}

WindowHandle window_parent(WindowHandle h) {
  return handle(GetParent(hwnd(h)));
}

std::int32_t dialog_control_id(WindowHandle h) {
  return GetDlgCtrlID(hwnd(h));
}

WindowHandle desktop_window() {
  return handle(GetDesktopWindow());
}

std::u16string internal_window_text(WindowHandle h, std::size_t max_units) {
  std::array<wchar_t, kTextBuffer> buf{};
  int n = InternalGetWindowText(hwnd(h), buf.data(), static_cast<int>(std::min(max_units, buf.size())));
  if (n <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), static_cast<std::size_t>(n));
}

std::u16string class_name(WindowHandle h, std::size_t max_units) {
  std::array<wchar_t, kTextBuffer> buf{};
  int n = GetClassNameW(hwnd(h), buf.data(), static_cast<int>(std::min(max_units, buf.size())));
  if (n <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), static_cast<std::size_t>(n));
}

ThreadProcess window_thread_process_id(WindowHandle h) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(hwnd(h), &pid);
  return {tid, tid ? pid : 0};
}

bool is_window_visible(WindowHandle h) {
  return IsWindowVisible(hwnd(h)) != FALSE;
}
bool is_iconic(WindowHandle h) {
  return IsIconic(hwnd(h)) != FALSE;
}

bool is_zoomed(WindowHandle h) {
  return IsZoomed(hwnd(h)) != FALSE;
}

std::optional<Rect> window_rect(WindowHandle h) {
  RECT r{};
  if (!GetWindowRect(hwnd(h), &r)) return std::nullopt;
  return rect(r);
}

std::optional<Rect> client_rect(WindowHandle h) {
  RECT r{};
  if (!GetClientRect(hwnd(h), &r)) return std::nullopt;
  return rect(r);
}

std::optional<Point> client_to_screen(WindowHandle h, Point p) {
  POINT pt{p.x, p.y};
  if (!ClientToScreen(hwnd(h), &pt)) return std::nullopt;
  return Point{pt.x, pt.y};
}

std::optional<Point> screen_to_client(WindowHandle h, Point p) {
  POINT pt{p.x, p.y};
  if (!ScreenToClient(hwnd(h), &pt)) return std::nullopt;
  return Point{pt.x, pt.y};
}

std::optional<Rect> dwm_extended_frame_bounds(WindowHandle h) {
  RECT r{};
  if (FAILED(DwmGetWindowAttribute(hwnd(h), DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r))) return std::nullopt;
  return rect(r);
}

std::optional<std::uint32_t> dwm_cloaked(WindowHandle h) {
  DWORD cloaked = 0;
  if (FAILED(DwmGetWindowAttribute(hwnd(h), DWMWA_CLOAKED, &cloaked, sizeof cloaked))) return std::nullopt;
  return cloaked;
}

std::int64_t window_style(WindowHandle h) {
  return GetWindowLongPtrW(hwnd(h), GWL_STYLE);
}

std::int64_t window_ex_style(WindowHandle h) {
  return GetWindowLongPtrW(hwnd(h), GWL_EXSTYLE);
}

std::int64_t set_window_ex_style(WindowHandle h, std::int64_t s) {
  return SetWindowLongPtrW(hwnd(h), GWL_EXSTYLE, static_cast<LONG_PTR>(s));
}

std::optional<LayeredAttributes> layered_window_attributes(WindowHandle h) {
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  if (!GetLayeredWindowAttributes(hwnd(h), &key, &alpha, &flags)) return std::nullopt;
  return LayeredAttributes{key, alpha, flags};
}

bool set_layered_window_attributes(WindowHandle h, const LayeredAttributes& a) {
  return SetLayeredWindowAttributes(hwnd(h), a.color_key, a.alpha, a.flags) != FALSE;
}

bool redraw_window(WindowHandle h, std::uint32_t rdw_flags) {
  return RedrawWindow(hwnd(h), nullptr, nullptr, rdw_flags) != FALSE;
}

bool show_window(WindowHandle h, ShowCommand cmd) {
  int sw = SW_SHOW;
  switch (cmd) {
    case ShowCommand::Hide:
      sw = SW_HIDE;
      break;
    case ShowCommand::ShowNormal:
      sw = SW_SHOWNORMAL;
      break;
    case ShowCommand::Minimize:
      sw = SW_MINIMIZE;
      break;
    case ShowCommand::Restore:
      sw = SW_RESTORE;
      break;
    case ShowCommand::ShowNoActivate:
      sw = SW_SHOWNOACTIVATE;
      break;
    case ShowCommand::Show:
      sw = SW_SHOW;
      break;
    case ShowCommand::ShowMinNoActive:
      sw = SW_SHOWMINNOACTIVE;
      break;
  }
  return ShowWindow(hwnd(h), sw) != FALSE;
}

bool set_window_pos(WindowHandle h, WindowHandle insert_after, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, std::uint32_t swp_flags) {
  return SetWindowPos(hwnd(h), hwnd(insert_after), x, y, cx, cy, swp_flags) != FALSE;
}

bool bring_window_to_top(WindowHandle h) {
  return BringWindowToTop(hwnd(h)) != FALSE;
}
WindowHandle foreground_window() {
  return handle(GetForegroundWindow());
}
bool set_foreground_window(WindowHandle h) {
  return SetForegroundWindow(hwnd(h)) != FALSE;
}

ThreadId current_thread_id() {
  return GetCurrentThreadId();
}

bool attach_thread_input(ThreadId from, ThreadId to, bool attach) {
  return AttachThreadInput(from, to, attach ? TRUE : FALSE) != FALSE;
}

std::optional<std::u16string> process_image_path(ProcessId pid, std::size_t max_units) {
  win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  std::array<wchar_t, kTextBuffer> buf{};
  DWORD size = static_cast<DWORD>(std::min(max_units, buf.size()));
  if (!QueryFullProcessImageNameW(process.get(), 0, buf.data(), &size)) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), size);
}

std::int32_t system_metric(SystemMetric m) {
  int index = SM_CXSCREEN;
  switch (m) {
    case SystemMetric::CxScreen:
      index = SM_CXSCREEN;
      break;
    case SystemMetric::CyScreen:
      index = SM_CYSCREEN;
      break;
    case SystemMetric::XVirtualScreen:
      index = SM_XVIRTUALSCREEN;
      break;
    case SystemMetric::YVirtualScreen:
      index = SM_YVIRTUALSCREEN;
      break;
    case SystemMetric::CxVirtualScreen:
      index = SM_CXVIRTUALSCREEN;
      break;
    case SystemMetric::CyVirtualScreen:
      index = SM_CYVIRTUALSCREEN;
      break;
  }
  return GetSystemMetrics(index);
}

std::uint32_t dpi_for_window(WindowHandle h) {
  // GetDpiForWindow exists from Windows 10 1607 on; before that the screen's DPI is all there is.
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto fn = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (fn) return fn(hwnd(h));
  HDC dc = GetDC(nullptr);
  if (!dc) return 96;
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<std::uint32_t>(dpi) : 96;
}

bool window_dpi_unaware(WindowHandle h) {
  // Both exist from Windows 10 1607 on; before that no window is scaled by the system per window.
  using GetContext = HANDLE(WINAPI*)(HWND);
  using GetAwareness = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static const auto context_of = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  static const auto awareness_of = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (!context_of || !awareness_of) return false;
  HANDLE context = context_of(hwnd(h));
  return context && awareness_of(context) == 0;  // DPI_AWARENESS_UNAWARE
}

std::optional<Point> cursor_pos() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

}  // namespace talvoro::os
