#include "os/print_window.h"

#include <windows.h>

#include <cstring>

#include "os/win32/dib_section.h"

namespace talvoro::os {

namespace {

// The window's device context, a memory context on it and a section selected into that, released
// in reverse order whatever happened.
class PrintTarget {
 public:
  PrintTarget(HWND window, std::int32_t width, std::int32_t height) : window_(window) {
    window_dc_ = GetWindowDC(window);
    if (!window_dc_) return;
    memory_dc_ = CreateCompatibleDC(window_dc_);
    if (!memory_dc_) return;
    const BITMAPINFO info = win32::top_down_32bit_info(width, height);
    section_ = CreateDIBSection(window_dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  }
  ~PrintTarget() {
    if (section_) DeleteObject(section_);
    if (memory_dc_) DeleteDC(memory_dc_);
    if (window_dc_) ReleaseDC(window_, window_dc_);
  }
  PrintTarget(const PrintTarget&) = delete;
  PrintTarget& operator=(const PrintTarget&) = delete;

  bool ready() const { return memory_dc_ && section_ && bits_; }
  // PrintWindow into the section; the previous bitmap is selected back before the section goes.
  bool print() {
    HGDIOBJ previous = SelectObject(memory_dc_, section_);
    const BOOL ok = PrintWindow(window_, memory_dc_, PW_RENDERFULLCONTENT);
    SelectObject(memory_dc_, previous);
    return ok != FALSE;
  }
  const std::uint8_t* bits() const { return static_cast<const std::uint8_t*>(bits_); }

 private:
  HWND window_;
  HDC window_dc_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP section_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> print_window(WindowHandle window, std::int32_t width,
                                                      std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  PrintTarget target(reinterpret_cast<HWND>(window.value), width, height);
  if (!target.ready() || !target.print()) return std::nullopt;
  // GDI batches its drawing: the section's memory is final only after a flush.
  GdiFlush();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::memcpy(pixels.data(), target.bits(), pixels.size());
  return pixels;
}

}  // namespace talvoro::os
