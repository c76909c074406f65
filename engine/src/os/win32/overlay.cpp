#include "os/overlay.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "os/win32/dib_section.h"
#include "os/win32/unique_handle.h"

namespace talvoro::os {

namespace {

HWND hwnd(WindowHandle h) {
  return reinterpret_cast<HWND>(h.value);
}

const wchar_t* class_name_of(OverlayClass c) {
  return c == OverlayClass::Indicator ? L"talvoro_indicator" : L"talvoro_highlight";
}

// Loaded before the class is registered and read by the window procedure.
std::atomic<HCURSOR> size_all_cursor{nullptr};

LRESULT CALLBACK indicator_window_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_SETCURSOR) {
    SetCursor(size_all_cursor.load());
    return 1;
  }
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(h, message, w, l);
}

LRESULT CALLBACK highlight_window_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(h, message, w, l);
}

void register_once(OverlayClass c) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(WNDCLASSEXW);
  wc.lpfnWndProc = c == OverlayClass::Indicator ? indicator_window_proc : highlight_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name_of(c);
  if (c == OverlayClass::Indicator) size_all_cursor.store(LoadCursorW(nullptr, IDC_SIZEALL));
  RegisterClassExW(&wc);
}

class Win32LayeredBitmap final : public LayeredBitmap {
 public:
  Win32LayeredBitmap(HDC dc, HBITMAP bitmap, HGDIOBJ previous, void* bits, std::int32_t w, std::int32_t h)
      : dc_(dc),
        bitmap_(bitmap),
        previous_(previous),
        bits_(static_cast<std::uint8_t*>(bits)),
        width_(w),
        height_(h) {}
  ~Win32LayeredBitmap() override {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Win32LayeredBitmap(const Win32LayeredBitmap&) = delete;
  Win32LayeredBitmap& operator=(const Win32LayeredBitmap&) = delete;

  std::uint8_t* pixels() override { return bits_; }
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  std::uint8_t* bits_;
  std::int32_t width_;
  std::int32_t height_;
};

}  // namespace

void register_overlay_class(OverlayClass c) {
  static std::once_flag indicator, highlight;
  std::call_once(c == OverlayClass::Indicator ? indicator : highlight, [c] { register_once(c); });
}

WindowHandle create_overlay_window(OverlayClass c, std::int64_t ex_style, std::u16string_view title, Rect r) {
  std::wstring text(title.begin(), title.end());
  HWND h =
      CreateWindowExW(static_cast<DWORD>(ex_style), class_name_of(c), text.c_str(), WS_POPUP, r.left, r.top,
                      r.width(), r.height(), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  return WindowHandle{reinterpret_cast<std::uintptr_t>(h)};
}

bool destroy_window(WindowHandle h) {
  return DestroyWindow(hwnd(h)) != FALSE;
}

bool set_window_display_affinity(WindowHandle h, std::uint32_t affinity) {
  return SetWindowDisplayAffinity(hwnd(h), affinity) != FALSE;
}

std::unique_ptr<LayeredBitmap> create_layered_bitmap(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::optional<win32::DibSection> made = win32::make_dib_section(width, height);
  if (!made) return nullptr;
  auto [dc, bitmap, bits] = *made;
  HGDIOBJ previous = SelectObject(dc, bitmap);
  return std::make_unique<Win32LayeredBitmap>(dc, bitmap, previous, bits, width, height);
}

bool update_layered_window(WindowHandle h, std::optional<Point> destination, const LayeredBitmap& bitmap,
                           std::uint8_t alpha) {
  const auto& b = static_cast<const Win32LayeredBitmap&>(bitmap);
  HDC screen = GetDC(nullptr);
  POINT dest{};
  if (destination) dest = POINT{destination->x, destination->y};
  SIZE size{b.width(), b.height()};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  BOOL ok = UpdateLayeredWindow(hwnd(h), screen, destination ? &dest : nullptr, &size, b.dc(), &source, 0,
                                &blend, ULW_ALPHA);
  if (screen) ReleaseDC(nullptr, screen);
  return ok != FALSE;
}

std::optional<Rect> work_area() {
  RECT r{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return std::nullopt;
  return Rect{r.left, r.top, r.right, r.bottom};
}

void pump_thread_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void wait_for_thread_messages(std::chrono::milliseconds timeout) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeout.count()), QS_ALLINPUT);
}

bool high_resolution_wait(std::chrono::nanoseconds d) {
  constexpr DWORD kHighResolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  win32::UniqueHandle timer(CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS));
  if (!timer) return false;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(d.count() / 100);  // relative, in 100 ns units
  if (!SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) return false;
  return WaitForSingleObject(timer.get(), INFINITE) == WAIT_OBJECT_0;
}

}  // namespace talvoro::os
