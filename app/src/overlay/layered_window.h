#pragma once
// The on-screen surface of the status pill (and later of the answer panel): a borderless,
// top-most, non-activating layered popup of the class talvoro_indicator with its own 32-bit
// picture, shown with per-pixel alpha and one overall opacity. Used only on the thread that made it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "os/overlay.h"

namespace talvoro::presence {

inline constexpr std::int64_t kLayeredExStyle = os::ex_style::kNoActivate | os::ex_style::kLayered |
                                                os::ex_style::kToolWindow | os::ex_style::kTransparent |
                                                os::ex_style::kTopmost;

class LayeredWindow {
 public:
  LayeredWindow(os::WindowHandle hwnd, std::unique_ptr<os::LayeredBitmap> bitmap, os::Point position)
      : hwnd_(hwnd), bitmap_(std::move(bitmap)), pending_position_(position) {}
  LayeredWindow(LayeredWindow&& o) noexcept
      : hwnd_(std::exchange(o.hwnd_, os::WindowHandle{})),
        bitmap_(std::move(o.bitmap_)),
        pending_position_(o.pending_position_),
        click_through_(o.click_through_) {}
  LayeredWindow& operator=(LayeredWindow&& o) noexcept {
    std::swap(hwnd_, o.hwnd_);
    std::swap(bitmap_, o.bitmap_);
    std::swap(pending_position_, o.pending_position_);
    std::swap(click_through_, o.click_through_);
    return *this;
  }
  LayeredWindow(const LayeredWindow&) = delete;
  // drop_layered_window: the window goes first, then its picture.
  ~LayeredWindow();

  os::WindowHandle hwnd() const { return hwnd_; }
  std::int32_t width() const { return bitmap_->width(); }
  std::int32_t height() const { return bitmap_->height(); }
  bool click_through() const { return click_through_; }

  // Shows premultiplied RGBA of exactly the window's size with the opacity (limited to 0..255 and
  // truncated). The first presentation places the window and shows it without activating it; later
  // ones leave it where its owner moved it. A picture of another size is not shown.
  void present(std::span<const std::uint8_t> rgba, double alpha);
  // The window lets mouse input through while on.
  void set_click_through(bool on);

 private:
  os::WindowHandle hwnd_;
  std::unique_ptr<os::LayeredBitmap> bitmap_;
  std::optional<os::Point> pending_position_;
  bool click_through_ = true;
};

// The opacity a presentation uses: limited to 0..255, truncated.
std::uint8_t presentation_alpha(double alpha);

// RegisterClassExW of talvoro_indicator, once per process.
void register_indicator_class();

// Creates the hidden window at (x, y) with its picture; none when the window or its picture cannot
// be made. The display affinity keeps it out of screen captures unless `share_overlays` is true.
std::optional<LayeredWindow> create_layered_window(std::int32_t x, std::int32_t y, std::int32_t width,
                                                   std::int32_t height, std::string_view title);

// The affinity for the overlays by the current `share_overlays` setting.
std::uint32_t overlay_display_affinity();

// Gives a new overlay that affinity; a shared one is then left out of what the program reads.
void apply_overlay_display_affinity(os::WindowHandle h);

}  // namespace talvoro::presence
