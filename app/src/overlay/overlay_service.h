#pragma once
// The highlight overlay: one glowing frame per rectangle on the "overlay" thread, which alone owns
// the frame windows. The frames pulse for 1.8 s, stay until their time-out, and once the dismissal
// watch is armed go away when the user moves the mouse or another window comes to the front. Other
// threads reach the thread only through OverlayRequest messages.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "os/clock.h"
#include "os/overlay.h"
#include "os/windows.h"
#include "uia/channel.h"

namespace talvoro::overlay {

// Put up new frames, replacing what is shown; the reply comes once they are all on screen.
struct ShowRequest {
  uia::ReplySender<bool> reply;
  std::vector<os::Rect> rects;       // at least one, in screen pixels
  std::optional<std::string> label;  // with the first frame only
  double timeout = 30;               // seconds
};

// Start, or restart, the dismissal watch from this cursor position.
struct CursorBaselineRequest {
  os::Point point;
};

// Fade out and remove the frames.
struct ClearRequest {
  std::string reason;  // "cleared by agent" or "emergency stop"; not used by the thread
};

using OverlayRequest = std::variant<ShowRequest, CursorBaselineRequest, ClearRequest>;

struct OverlayService {
  std::mutex mutex;  // held for one send (and the cursor read of a baseline)
  uia::Sender<OverlayRequest> request_sender;
};

// The process-wide service; the first use starts the "overlay" thread (failing with "overlay
// thread" when it cannot start).
OverlayService& start_overlay_thread();

// Sends Show under the service's lock and returns the receiver of its reply.
uia::ReplyReceiver<bool> send_show(std::vector<os::Rect> rects, std::optional<std::string> label,
                                   double timeout);
// Reads the cursor and arms the dismissal watch from there.
void reset_cursor_baseline();
void clear_highlights(std::string_view reason);

// The extended style of a frame window.
inline constexpr std::int64_t kHighlightExStyle = os::ex_style::kTopmost | os::ex_style::kTransparent |
                                                  os::ex_style::kToolWindow | os::ex_style::kLayered |
                                                  os::ex_style::kNoActivate;

// One frame on screen, released window first.
class HighlightWindow {
 public:
  HighlightWindow(os::WindowHandle hwnd, std::unique_ptr<os::LayeredBitmap> bitmap, os::Point pos)
      : hwnd_(hwnd), bitmap_(std::move(bitmap)), pos_(pos) {}
  HighlightWindow(HighlightWindow&& o) noexcept
      : hwnd_(std::exchange(o.hwnd_, os::WindowHandle{})), bitmap_(std::move(o.bitmap_)), pos_(o.pos_) {}
  HighlightWindow& operator=(HighlightWindow&& o) noexcept {
    std::swap(hwnd_, o.hwnd_);
    std::swap(bitmap_, o.bitmap_);
    std::swap(pos_, o.pos_);
    return *this;
  }
  ~HighlightWindow();

  os::WindowHandle hwnd() const { return hwnd_; }
  os::Point pos() const { return pos_; }
  os::Point size() const { return {bitmap_->width(), bitmap_->height()}; }
  // The same picture again with a constant alpha.
  void present(std::uint8_t alpha) const;

 private:
  os::WindowHandle hwnd_;
  std::unique_ptr<os::LayeredBitmap> bitmap_;
  os::Point pos_;
};

// The overlay thread's state and the work of its loop, one request or one pass at a time.
class OverlayLoop {
 public:
  OverlayLoop();

  void handle(OverlayRequest request);
  // One pass with the frames: pulse, time-out, dismissal.
  void step();

  const std::vector<HighlightWindow>& frames() const { return frames_; }
  bool armed() const { return armed_; }

 private:
  void show(ShowRequest& request);
  void remove_frames();

  std::vector<HighlightWindow> frames_;
  os::SteadyTime shown_at_{};
  os::SteadyTime deadline_{};
  bool armed_ = false;
  os::Point baseline_;
  std::optional<os::WindowHandle> foreground_root_;
  double scale_ = 1.0;
};

// Floating-point straight-alpha RGBA (0..255 colours, 0..1 alpha) to premultiplied BGRA bytes.
void premultiply_to_bgra(const std::vector<float>& rgba, std::uint8_t* bgra);

// The rectangle cut to the virtual screen; none when it covers no pixel of it (edges half-open).
std::optional<os::Rect> clamp_to_screen(const os::Rect& r, const os::Rect& virtual_screen);
os::Rect virtual_screen_rect();

}  // namespace talvoro::overlay
