#pragma once
// Layered overlays: the program's own top-most popups (the status pill, the highlight frames) that
// show a premultiplied picture with per-pixel alpha, the work area they are placed in, the message
// pump of the threads that own them and the short precise wait of their animation loops.
// Moving, showing and styling them go through os/windows.h like any other window.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "os/windows.h"

namespace talvoro::os {

// The two window classes of the overlays.
enum class OverlayClass {
  Indicator,  // "talvoro_indicator": size-all cursor, a click never activates it
  Highlight,  // "talvoro_highlight": every message to the default procedure
};

// WS_POPUP, the one window style of the overlays.
inline constexpr std::uint32_t kWsPopup = 0x80000000u;

// SetWindowDisplayAffinity values.
inline constexpr std::uint32_t kWdaNone = 0x00;
inline constexpr std::uint32_t kWdaExcludeFromCapture = 0x11;

// RegisterClassExW of the class, once per process however many threads ask; the result of the
// registration is ignored, as a second registration fails harmlessly.
void register_overlay_class(OverlayClass c);

// CreateWindowExW(ex_style, the class, title, WS_POPUP, x, y, width, height) with no parent, created
// hidden; none when the call fails. The window belongs to the calling thread.
WindowHandle create_overlay_window(OverlayClass c, std::int64_t ex_style, std::u16string_view title,
                                   Rect rect);

// DestroyWindow; on the thread that created the window.
bool destroy_window(WindowHandle h);

// SetWindowDisplayAffinity; false when it fails.
bool set_window_display_affinity(WindowHandle h, std::uint32_t affinity);

// A memory device context compatible with the screen holding a 32-bit top-down DIB section:
// width x height pixels blue, green, red, alpha, rows packed. Released with its owner (the old
// object selected back, the bitmap deleted, then the context).
class LayeredBitmap {
 public:
  virtual ~LayeredBitmap() = default;
  virtual std::uint8_t* pixels() = 0;
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
};

// None when the context or the DIB section cannot be made, or the size is not positive.
std::unique_ptr<LayeredBitmap> create_layered_bitmap(std::int32_t width, std::int32_t height);

// UpdateLayeredWindow(h, screen DC, destination or null, the bitmap's size, its context, (0, 0),
// no colour key, {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA}, ULW_ALPHA). Without a destination the
// window stays where it is.
bool update_layered_window(WindowHandle h, std::optional<Point> destination, const LayeredBitmap& bitmap,
                           std::uint8_t alpha);

// SystemParametersInfoW(SPI_GETWORKAREA): the primary screen without the taskbar.
std::optional<Rect> work_area();

// PeekMessageW(any window of the thread, all messages, PM_REMOVE) with TranslateMessage and
// DispatchMessageW until the queue is empty.
void pump_thread_messages();

// MsgWaitForMultipleObjects without handles: until a message arrives or the time has passed.
void wait_for_thread_messages(std::chrono::milliseconds timeout);

// A wait of about `d` on a high-resolution waitable timer; false when the timer cannot be made or
// the wait fails, and the caller sleeps instead.
bool high_resolution_wait(std::chrono::nanoseconds d);

}  // namespace talvoro::os
