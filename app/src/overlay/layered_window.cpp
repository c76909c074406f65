#include "overlay/layered_window.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "capture/own_overlays.h"
#include "config/settings.h"

namespace talvoro::presence {

std::uint8_t presentation_alpha(double alpha) {
  if (!(alpha > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(alpha, 255.0));
}

void register_indicator_class() {
  os::register_overlay_class(os::OverlayClass::Indicator);
}

std::uint32_t overlay_display_affinity() {
  Settings s = load_settings();
  auto it = s.find("share_overlays");
  const bool shared = it != s.end() && it->is_boolean() && it->get<bool>();
  return shared ? os::kWdaNone : os::kWdaExcludeFromCapture;
}

void apply_overlay_display_affinity(os::WindowHandle h) {
  const std::uint32_t affinity = overlay_display_affinity();
  os::set_window_display_affinity(h, affinity);
  capture::note_overlay_affinity(h, affinity == os::kWdaNone);
}

std::optional<LayeredWindow> create_layered_window(std::int32_t x, std::int32_t y, std::int32_t width,
                                                   std::int32_t height, std::string_view title) {
  register_indicator_class();
  os::WindowHandle h = os::create_overlay_window(os::OverlayClass::Indicator, kLayeredExStyle,
                                                 utf8_to_utf16(title), os::Rect{x, y, x + width, y + height});
  if (!h) return std::nullopt;
  apply_overlay_display_affinity(h);
  std::unique_ptr<os::LayeredBitmap> bitmap = os::create_layered_bitmap(width, height);
  if (!bitmap) {
    // A window without a picture is of no use; the owner tries again later.
    os::destroy_window(h);
    return std::nullopt;
  }
  return LayeredWindow(h, std::move(bitmap), os::Point{x, y});
}

LayeredWindow::~LayeredWindow() {
  if (!hwnd_) return;
  os::destroy_window(hwnd_);
  capture::forget_overlay(hwnd_);
}

void LayeredWindow::present(std::span<const std::uint8_t> rgba, double alpha) {
  const std::size_t pixels = static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
  if (!bitmap_ || rgba.size() != pixels * 4) return;
  std::uint8_t* out = bitmap_->pixels();
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  std::optional<os::Point> first = std::exchange(pending_position_, std::nullopt);
  os::update_layered_window(hwnd_, first, *bitmap_, presentation_alpha(alpha));
  capture::note_overlay_picture(hwnd_, width(), height(), std::span(out, pixels * 4),
                                presentation_alpha(alpha));
  if (first) os::show_window(hwnd_, os::ShowCommand::ShowNoActivate);
}

void LayeredWindow::set_click_through(bool on) {
  if (on == click_through_) return;
  std::int64_t style = os::ex_style::kNoActivate | os::ex_style::kLayered | os::ex_style::kToolWindow |
                       os::ex_style::kTopmost | (on ? os::ex_style::kTransparent : 0);
  os::set_window_ex_style(hwnd_, style);
  click_through_ = on;
}

}  // namespace talvoro::presence
