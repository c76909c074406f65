// The window application's interface on Windows: a message-only window woken by a posted
// message, two window classes of its own whose messages become UiWindowEvents, frames presented
// from a DIB section with BitBlt, and the tray icon on a hidden window of the class "tray_icon_app".

#include "os/ui.h"

#include <windows.h>
#include <windowsx.h>

#include <dwmapi.h>
#include <shellapi.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "base/utf.h"
#include "os/win32/dib_section.h"

namespace talvoro::os {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
constexpr wchar_t kLoopClass[] = L"talvoro_ui_loop";
constexpr wchar_t kWindowClass[] = L"talvoro_window";
constexpr wchar_t kPopupClass[] = L"talvoro_panel";
constexpr wchar_t kTrayClass[] = L"tray_icon_app";  // os::kTrayWindowClass

HWND hwnd(WindowHandle h) {
  return reinterpret_cast<HWND>(h.value);
}

WindowHandle handle(HWND h) {
  return WindowHandle{reinterpret_cast<std::uintptr_t>(h)};
}

std::wstring wide(std::string_view s) {
  std::u16string u = utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

// What the loop keeps while it runs. Window procedures hand their events to it; an event that
// arrives while the handler runs (a message the handler's own call sent) waits until it returns,
// so the handler is never re-entered.
struct RunningLoop {
  const UiLoopHandler* handler = nullptr;
  UiLoopControl* control = nullptr;
  std::deque<UiLoopEvent> pending;
  bool in_handler = false;
};

RunningLoop* running = nullptr;  // UI thread only

void deliver(UiLoopEvent event) {
  if (!running) return;
  running->pending.push_back(std::move(event));
  if (running->in_handler) return;
  running->in_handler = true;
  while (!running->pending.empty()) {
    UiLoopEvent next = std::move(running->pending.front());
    running->pending.pop_front();
    (*running->handler)(next, *running->control);
  }
  running->in_handler = false;
}

void deliver_window(HWND h, UiWindowEvent e) {
  e.window = handle(h);
  deliver(UiLoopEvent{UiLoopEvent::Kind::Window, std::move(e)});
}

UiWindowEvent kind_only(UiWindowEvent::Kind kind) {
  UiWindowEvent e;
  e.kind = kind;
  return e;
}

// Per window, in GWLP_USERDATA: the cursor shape, the pointer's presence, the icons it owns.
struct WindowData {
  CursorShape cursor = CursorShape::Arrow;
  bool tracking_leave = false;
  char16_t high_surrogate = 0;
  std::optional<std::pair<double, double>> min_size;  // logical
  DWORD style = 0;
  DWORD ex_style = 0;
  HICON small_icon = nullptr;
  HICON big_icon = nullptr;
};

WindowData* data_of(HWND h) {
  return reinterpret_cast<WindowData*>(GetWindowLongPtrW(h, GWLP_USERDATA));
}

HCURSOR cursor_of(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hand:
      return LoadCursorW(nullptr, IDC_HAND);
    case CursorShape::IBeam:
      return LoadCursorW(nullptr, IDC_IBEAM);
    case CursorShape::Arrow:
      break;
  }
  return LoadCursorW(nullptr, IDC_ARROW);
}

LogicalKey logical_of(WPARAM vk) {
  switch (vk) {
    case VK_RETURN:
      return LogicalKey::Enter;
    case VK_TAB:
      return LogicalKey::Tab;
    case VK_LEFT:
      return LogicalKey::Left;
    case VK_RIGHT:
      return LogicalKey::Right;
    case VK_HOME:
      return LogicalKey::Home;
    case VK_END:
      return LogicalKey::End;
    case VK_BACK:
      return LogicalKey::Backspace;
    case VK_DELETE:
      return LogicalKey::Delete;
    case VK_ESCAPE:
      return LogicalKey::Escape;
    default:
      return LogicalKey::Other;
  }
}

PhysicalKey physical_of(LPARAM l) {
  if (l & (1 << 24)) return PhysicalKey::Other;  // an extended key
  switch ((l >> 16) & 0xFF) {
    case 0x1E:
      return PhysicalKey::A;
    case 0x2E:
      return PhysicalKey::C;
    case 0x2F:
      return PhysicalKey::V;
    case 0x2D:
      return PhysicalKey::X;
    default:
      return PhysicalKey::Other;
  }
}

void deliver_modifiers(HWND h, bool held) {
  UiWindowEvent e = kind_only(UiWindowEvent::Kind::Modifiers);
  if (held) {
    e.control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    e.super = (GetKeyState(VK_LWIN) & 0x8000) != 0 || (GetKeyState(VK_RWIN) & 0x8000) != 0;
  }
  deliver_window(h, e);
}

void deliver_button(HWND h, PointerButton button, bool pressed) {
  UiWindowEvent e = kind_only(UiWindowEvent::Kind::Button);
  e.button = button;
  e.pressed = pressed;
  deliver_window(h, e);
}

// The outer size whose client area is the logical size at the window's DPI.
SIZE outer_size(HWND h, const WindowData& d, double width, double height) {
  const UINT dpi = dpi_for_window(handle(h));
  RECT r{0, 0, static_cast<LONG>(width * dpi / 96.0), static_cast<LONG>(height * dpi / 96.0)};
  // The frame's own size follows the DPI too where Windows can tell it (Windows 10 1607 on).
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (!adjust || !adjust(&r, d.style, FALSE, d.ex_style, dpi))
    AdjustWindowRectEx(&r, d.style, FALSE, d.ex_style);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

LRESULT CALLBACK window_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  WindowData* d = data_of(h);
  switch (message) {
    case WM_CLOSE:
      deliver_window(h, kind_only(UiWindowEvent::Kind::CloseRequested));
      return 0;
    case WM_SETFOCUS:
      deliver_window(h, kind_only(UiWindowEvent::Kind::Focused));
      deliver_modifiers(h, true);
      return 0;
    case WM_KILLFOCUS:
      deliver_modifiers(h, false);
      deliver_window(h, kind_only(UiWindowEvent::Kind::Unfocused));
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      if (w == VK_CONTROL || w == VK_LWIN || w == VK_RWIN) deliver_modifiers(h, true);
      UiWindowEvent e = kind_only(UiWindowEvent::Kind::Key);
      e.pressed = pressed;
      e.logical = logical_of(w);
      e.physical = physical_of(l);
      deliver_window(h, e);
      // Alt+F4 and the system menu keys keep their meaning.
      if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) break;
      return 0;
    }
    case WM_CHAR: {
      if (!d) break;
      const auto unit = static_cast<char16_t>(w);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        d->high_surrogate = unit;  // the low half follows in the next WM_CHAR
        return 0;
      }
      std::u16string units;
      if (d->high_surrogate && unit >= 0xDC00 && unit <= 0xDFFF) units.push_back(d->high_surrogate);
      d->high_surrogate = 0;
      units.push_back(unit);
      UiWindowEvent e = kind_only(UiWindowEvent::Kind::Key);
      e.pressed = true;
      e.text = utf16_to_utf8(units);
      deliver_window(h, e);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (d && !d->tracking_leave) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, h, 0};
        d->tracking_leave = TrackMouseEvent(&track) != FALSE;
      }
      UiWindowEvent e = kind_only(UiWindowEvent::Kind::PointerMoved);
      e.x = GET_X_LPARAM(l);
      e.y = GET_Y_LPARAM(l);
      deliver_window(h, e);
      return 0;
    }
    case WM_MOUSELEAVE:
      if (d) d->tracking_leave = false;
      deliver_window(h, kind_only(UiWindowEvent::Kind::PointerLeft));
      return 0;
    case WM_MOUSEWHEEL: {
      UiWindowEvent e = kind_only(UiWindowEvent::Kind::Wheel);
      e.wheel = GET_WHEEL_DELTA_WPARAM(w) / static_cast<double>(WHEEL_DELTA);
      deliver_window(h, e);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Captured, so that a release outside the window still arrives.
      SetCapture(h);
      deliver_button(h, PointerButton::Left, true);
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      deliver_button(h, PointerButton::Left, false);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      deliver_button(h, PointerButton::Right, message == WM_RBUTTONDOWN);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      deliver_button(h, PointerButton::Middle, message == WM_MBUTTONDOWN);
      return 0;
    case WM_SIZE:
      deliver_window(h, kind_only(UiWindowEvent::Kind::Resized));
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(h, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      deliver_window(h, kind_only(UiWindowEvent::Kind::ScaleChanged));
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (l && lstrcmpW(reinterpret_cast<const wchar_t*>(l), L"ImmersiveColorSet") == 0)
        deliver_window(h, kind_only(UiWindowEvent::Kind::ThemeChanged));
      break;
    case WM_GETMINMAXINFO:
      if (d && d->min_size) {
        SIZE s = outer_size(h, *d, d->min_size->first, d->min_size->second);
        // On a work area smaller than the minimum the work area wins, so that the window fits.
        if (std::optional<Rect> area = ui_monitor_work_area(handle(h))) {
          s.cx = std::min<LONG>(s.cx, area->width());
          s.cy = std::min<LONG>(s.cy, area->height());
        }
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize = POINT{s.cx, s.cy};
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // the frame covers everything: no flash of the class background
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      deliver_window(h, kind_only(UiWindowEvent::Kind::RedrawRequested));
      return 0;
    }
    case WM_SETCURSOR:
      if (d && LOWORD(l) == HTCLIENT) {
        SetCursor(cursor_of(d->cursor));
        return TRUE;
      }
      break;
    case WM_NCDESTROY:
      if (d) {
        if (d->small_icon) DestroyIcon(d->small_icon);
        if (d->big_icon) DestroyIcon(d->big_icon);
        delete d;
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(h, message, w, l);
}

LRESULT CALLBACK loop_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  if (message == kWakeMessage) {
    deliver(UiLoopEvent{UiLoopEvent::Kind::Wake, {}});
    return 0;
  }
  return DefWindowProcW(h, message, w, l);
}

void register_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW loop{};
    loop.cbSize = sizeof loop;
    loop.lpfnWndProc = loop_proc;
    loop.hInstance = GetModuleHandleW(nullptr);
    loop.lpszClassName = kLoopClass;
    RegisterClassExW(&loop);
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = window_proc;
    window.hInstance = GetModuleHandleW(nullptr);
    window.lpszClassName = kWindowClass;
    RegisterClassExW(&window);
    // The borderless panel keeps the shadow of a popup.
    WNDCLASSEXW popup = window;
    popup.style = CS_DROPSHADOW;
    popup.lpszClassName = kPopupClass;
    RegisterClassExW(&popup);
  });
}

class Win32Waker final : public UiWaker {
 public:
  explicit Win32Waker(HWND h) : h_(h) {}
  void wake() override { PostMessageW(h_, kWakeMessage, 0, 0); }

 private:
  HWND h_;
};

class Win32Control final : public UiLoopControl {
 public:
  void exit() override {
    if (exit_) return;
    exit_ = true;
    PostQuitMessage(0);
  }
  bool exiting() const { return exit_; }

 private:
  bool exit_ = false;
};

class Win32Loop final : public UiLoop {
 public:
  explicit Win32Loop(HWND message_window)
      : message_window_(message_window), waker_(std::make_shared<Win32Waker>(message_window)) {}
  ~Win32Loop() override { DestroyWindow(message_window_); }

  std::shared_ptr<UiWaker> waker() override { return waker_; }

  void run(const UiLoopHandler& handler) override {
    Win32Control control;
    RunningLoop state{&handler, &control, {}, false};
    RunningLoop* outer = std::exchange(running, &state);
    deliver(UiLoopEvent{UiLoopEvent::Kind::Resumed, {}});
    MSG msg;
    // GetMessageW sleeps until a message comes: the loop never polls.
    while (!control.exiting() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    running = outer;
  }

 private:
  HWND message_window_;
  std::shared_ptr<Win32Waker> waker_;
};

// A 32-bit top-down DIB section selected into a memory context.
class Dib {
 public:
  Dib() = default;
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;
  ~Dib() { release(); }

  bool make(std::uint32_t width, std::uint32_t height) {
    std::optional<win32::DibSection> made =
        win32::make_dib_section(static_cast<LONG>(width), static_cast<LONG>(height));
    if (!made) return false;
    auto [dc, bitmap, bits] = *made;
    release();
    dc_ = dc;
    bitmap_ = bitmap;
    previous_ = SelectObject(dc, bitmap);
    bits_ = static_cast<std::uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return true;
  }

  HDC dc() const { return dc_; }
  std::uint32_t* bits() const { return bits_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  void release() {
    if (!dc_) return;
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
    bits_ = nullptr;
  }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* bits_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// 0x00RRGGBB in memory is blue, green, red and a zero byte: the DIB's own format.
class Win32Surface final : public UiSurface {
 public:
  explicit Win32Surface(HWND h) : h_(h) {}

  bool resize(std::uint32_t width, std::uint32_t height) override { return dib_.make(width, height); }
  std::uint32_t width() const override { return dib_.width(); }
  std::uint32_t height() const override { return dib_.height(); }
  std::uint32_t* pixels() override { return dib_.bits(); }

  bool present() override {
    if (!dib_.dc()) return false;
    HDC dc = GetDC(h_);
    if (!dc) return false;
    const BOOL ok = BitBlt(dc, 0, 0, static_cast<int>(dib_.width()), static_cast<int>(dib_.height()),
                           dib_.dc(), 0, 0, SRCCOPY);
    ReleaseDC(h_, dc);
    return ok != FALSE;
  }

 private:
  HWND h_;
  Dib dib_;
};

// Straight-alpha RGBA rows as an icon: a 32-bit colour bitmap in the blue, green, red, alpha
// order and an empty mask. Neither bitmap may be selected into a context: the system copies them.
HICON make_icon(const IconPixels& icon) {
  if (icon.size == 0 || icon.rgba.size() < std::size_t{icon.size} * icon.size * 4) return nullptr;
  const BITMAPINFO info =
      win32::top_down_32bit_info(static_cast<LONG>(icon.size), static_cast<LONG>(icon.size));
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  const std::uint8_t* in = icon.rgba.data();
  auto* out = static_cast<std::uint32_t*>(bits);
  for (std::size_t i = 0; i < std::size_t{icon.size} * icon.size; ++i, in += 4)
    out[i] = (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) |
             std::uint32_t{in[2]};
  HBITMAP mask = CreateBitmap(static_cast<int>(icon.size), static_cast<int>(icon.size), 1, 1, nullptr);
  HICON h = nullptr;
  if (mask) {
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    h = CreateIconIndirect(&ii);
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return h;
}

std::mutex handlers_mutex;
std::function<void(const TrayEvent&)> tray_handler;
std::function<void(const std::string&)> menu_handler;

class Win32TrayMenu final : public TrayMenu {
 public:
  explicit Win32TrayMenu(const std::vector<MenuEntry>& entries) : menu_(CreatePopupMenu()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const MenuEntry& e = entries[i];
      const UINT id = static_cast<UINT>(i + 1);
      if (e.kind == MenuEntryKind::Separator) {
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      const UINT flags =
          MF_STRING | (e.kind == MenuEntryKind::Check && e.checked ? MF_CHECKED : MF_UNCHECKED);
      AppendMenuW(menu_, flags, id, wide(e.label).c_str());
    }
  }
  ~Win32TrayMenu() override {
    if (menu_) DestroyMenu(menu_);
  }

  // Command ids are the entries' positions from 1, so that 0 is "nothing chosen".
  std::string id(std::size_t index) const override { return std::to_string(index + 1); }
  bool checked(std::size_t index) const override {
    const UINT state = GetMenuState(menu_, static_cast<UINT>(index + 1), MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
  }
  void set_checked(std::size_t index, bool on) override {
    CheckMenuItem(menu_, static_cast<UINT>(index + 1), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  }
  HMENU get() const { return menu_; }

 private:
  HMENU menu_;
};

UINT taskbar_created_message() {
  static const UINT m = RegisterWindowMessageW(L"TaskbarCreated");
  return m;
}

class Win32TrayIcon;

LRESULT CALLBACK tray_proc(HWND h, UINT message, WPARAM w, LPARAM l);

void register_tray_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = tray_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTrayClass;
    RegisterClassExW(&wc);
  });
}

class Win32TrayIcon final : public TrayIcon {
 public:
  Win32TrayIcon(HWND window, std::shared_ptr<Win32TrayMenu> menu) : window_(window), menu_(std::move(menu)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Win32TrayIcon() override {
    NOTIFYICONDATAW nid = base();
    Shell_NotifyIconW(NIM_DELETE, &nid);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    if (icon_) DestroyIcon(icon_);
  }

  bool add(const IconPixels& icon, std::string_view tooltip) {
    icon_ = make_icon(icon);
    tooltip_ = wide(tooltip);
    return readd();
  }
  // Also after Explorer restarted and forgot every icon.
  bool readd() {
    NOTIFYICONDATAW nid = base();
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = icon_;
    lstrcpynW(nid.szTip, tooltip_.c_str(), ARRAYSIZE(nid.szTip));
    return Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  }

  bool set_icon(const IconPixels& icon) override {
    HICON next = make_icon(icon);
    if (!next) return false;
    NOTIFYICONDATAW nid = base();
    nid.uFlags = NIF_ICON;
    nid.hIcon = next;
    if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) {
      DestroyIcon(next);
      return false;
    }
    if (icon_) DestroyIcon(icon_);
    icon_ = next;
    return true;
  }

  bool set_tooltip(std::string_view text) override {
    tooltip_ = wide(text);
    NOTIFYICONDATAW nid = base();
    nid.uFlags = NIF_TIP;
    lstrcpynW(nid.szTip, tooltip_.c_str(), ARRAYSIZE(nid.szTip));
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
  }

  void on_pointer(UINT mouse_message) {
    TrayEvent e;
    e.icon_id = std::to_string(kTrayIconId);
    POINT at{};
    GetCursorPos(&at);
    e.x = at.x;
    e.y = at.y;
    NOTIFYICONIDENTIFIER id{sizeof(NOTIFYICONIDENTIFIER), window_, kTrayIconId, {}};
    RECT r{};
    if (SUCCEEDED(Shell_NotifyIconGetRect(&id, &r))) {
      e.rect_x = r.left;
      e.rect_y = r.top;
      e.rect_width = static_cast<std::uint32_t>(r.right - r.left);
      e.rect_height = static_cast<std::uint32_t>(r.bottom - r.top);
    }
    switch (mouse_message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
        e.button = PointerButton::Left;
        e.state = mouse_message == WM_LBUTTONDOWN ? ButtonState::Down : ButtonState::Up;
        break;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        e.button = PointerButton::Right;
        e.state = mouse_message == WM_RBUTTONDOWN ? ButtonState::Down : ButtonState::Up;
        break;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        e.button = PointerButton::Middle;
        e.state = mouse_message == WM_MBUTTONDOWN ? ButtonState::Down : ButtonState::Up;
        break;
      case WM_LBUTTONDBLCLK:
        e.kind = TrayEventKind::DoubleClick;
        break;
      case WM_MOUSEMOVE:
        e.kind = TrayEventKind::Move;
        break;
      default:
        return;
    }
    std::function<void(const TrayEvent&)> handler;
    {
      std::lock_guard lock(handlers_mutex);
      handler = tray_handler;
    }
    if (handler) handler(e);
    if (mouse_message == WM_RBUTTONUP) open_menu(at);
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window_;
    nid.uID = kTrayIconId;
    return nid;
  }

  void open_menu(POINT at) {
    // The menu closes on a click elsewhere only while its owner is the foreground window, and the
    // posted message lets the second opening work.
    SetForegroundWindow(window_);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu_->get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen == 0) return;
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(handlers_mutex);
      handler = menu_handler;
    }
    if (handler) handler(std::to_string(chosen));
  }

  HWND window_;
  std::shared_ptr<Win32TrayMenu> menu_;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
};

LRESULT CALLBACK tray_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  auto* icon = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (icon && message == kTrayMessage) {
    icon->on_pointer(static_cast<UINT>(LOWORD(l)));
    return 0;
  }
  if (icon && message == taskbar_created_message()) {
    icon->readd();
    return 0;
  }
  return DefWindowProcW(h, message, w, l);
}

}  // namespace

std::unique_ptr<UiLoop> create_ui_loop() {
  register_classes();
  HWND h = CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!h) return nullptr;
  return std::make_unique<Win32Loop>(h);
}

WindowHandle create_ui_window(const UiWindowAttributes& a) {
  register_classes();
  auto* d = new WindowData;
  d->min_size = a.min_size;
  if (a.decorations) {
    d->style = WS_OVERLAPPEDWINDOW;
    if (!a.resizable) d->style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    d->style = WS_POPUP;
  }
  if (a.topmost) d->ex_style |= WS_EX_TOPMOST;
  d->ex_style |= a.taskbar_button ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  HWND h = CreateWindowExW(d->ex_style, a.decorations ? kWindowClass : kPopupClass, wide(a.title).c_str(),
                           d->style, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!h) {
    delete d;
    return {};
  }
  SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  // The size follows the window's own DPI, known only once it exists.
  const SIZE s = outer_size(h, *d, a.width, a.height);
  SetWindowPos(h, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (a.window_icon) {
    d->small_icon = make_icon(*a.window_icon);
    if (d->small_icon) SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(d->small_icon));
  }
  if (a.taskbar_icon) {
    d->big_icon = make_icon(*a.taskbar_icon);
    if (d->big_icon) SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(d->big_icon));
  }
  return handle(h);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ui_inner_size(WindowHandle h) {
  RECT r{};
  if (!GetClientRect(hwnd(h), &r)) return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{
      static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
      static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

std::optional<Rect> ui_monitor_work_area(WindowHandle h) {
  HMONITOR monitor = MonitorFromWindow(hwnd(h), MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

double ui_scale_factor(WindowHandle h) {
  return dpi_for_window(h) / 96.0;
}

void ui_request_redraw(WindowHandle h) {
  InvalidateRect(hwnd(h), nullptr, FALSE);
}

void ui_set_cursor(WindowHandle h, CursorShape shape) {
  WindowData* d = data_of(hwnd(h));
  if (!d) return;
  d->cursor = shape;
  // The new shape shows at once while the pointer is over the window.
  POINT at{};
  if (d->tracking_leave && GetCursorPos(&at) && WindowFromPoint(at) == hwnd(h)) SetCursor(cursor_of(shape));
}

void ui_focus_window(WindowHandle h) {
  SetForegroundWindow(hwnd(h));
  SetFocus(hwnd(h));
}

bool ui_set_corner_preference(WindowHandle h, std::uint32_t preference) {
  constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE, Windows 11
  const DWORD value = preference;
  return SUCCEEDED(DwmSetWindowAttribute(hwnd(h), kCornerPreference, &value, sizeof value));
}

std::unique_ptr<UiSurface> create_ui_surface(WindowHandle window) {
  if (!IsWindow(hwnd(window))) return nullptr;
  return std::make_unique<Win32Surface>(hwnd(window));
}

std::shared_ptr<TrayMenu> create_tray_menu(const std::vector<MenuEntry>& entries) {
  return std::make_shared<Win32TrayMenu>(entries);
}

std::unique_ptr<TrayIcon> create_tray_icon(const IconPixels& icon, std::string_view tooltip,
                                           std::shared_ptr<TrayMenu> menu) {
  register_tray_class();
  taskbar_created_message();
  // A hidden top-level window, not a message-only one, so that it can be found among the
  // process's windows when a balloon is shown.
  HWND h = CreateWindowExW(0, kTrayClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!h) return nullptr;
  auto tray = std::make_unique<Win32TrayIcon>(h, std::static_pointer_cast<Win32TrayMenu>(std::move(menu)));
  if (!tray->add(icon, tooltip)) return nullptr;
  return tray;
}

void set_tray_event_handler(std::function<void(const TrayEvent&)> handler) {
  std::lock_guard lock(handlers_mutex);
  tray_handler = std::move(handler);
}

void set_menu_event_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard lock(handlers_mutex);
  menu_handler = std::move(handler);
}

bool notify_icon_balloon(WindowHandle window, std::uint32_t id, const char16_t (&title)[64],
                         const char16_t (&body)[256]) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd(window);
  nid.uID = id;
  nid.uFlags = NIF_INFO;
  nid.dwInfoFlags = NIIF_INFO;
  static_assert(sizeof(nid.szInfo) == sizeof(body) && sizeof(nid.szInfoTitle) == sizeof(title));
  std::memcpy(nid.szInfo, body, sizeof body);
  std::memcpy(nid.szInfoTitle, title, sizeof title);
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

}  // namespace talvoro::os
