#include "overlay/overlay_service.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "capture/own_overlays.h"
#include "os/system_dpi.h"
#include "os/thread.h"
#include "os/thread_clock.h"
#include "overlay/highlight_drawing.h"
#include "overlay/layered_window.h"
#include "wm/window_info.h"

namespace talvoro::overlay {

namespace {

using namespace std::chrono_literals;

constexpr double kPulseSeconds = 1.8;
constexpr double kPulsePeriod = 0.6;
constexpr std::int32_t kMouseSlack = 3;
constexpr auto kPassWait = 16ms;
constexpr std::uint8_t kFadeSteps[] = {200, 140, 80, 30};

std::optional<os::WindowHandle> foreground_root() {
  os::WindowHandle root = wm::foreground_top_window();
  if (!root) return std::nullopt;
  return root;
}

[[noreturn]] void overlay_thread(uia::Receiver<OverlayRequest> requests) {
  os::set_current_thread_name("overlay");
  os::use_real_clock_on_this_thread();
  OverlayLoop loop;
  for (;;) {
    if (std::optional<OverlayRequest> r = requests.try_recv()) {
      loop.handle(std::move(*r));
      continue;
    }
    os::pump_thread_messages();
    loop.step();
    const os::SteadyTime before = os::clock().now();
    if (!os::high_resolution_wait(kPassWait)) {
      os::clock().sleep_for(kPassWait);
      if (os::clock().now() - before < kPassWait) os::clock().sleep_for(1ms);
    }
  }
}

}  // namespace

OverlayService& start_overlay_thread() {
  static OverlayService& service = *[] {
    auto* s = new OverlayService;
    auto [tx, rx] = uia::make_channel<OverlayRequest>();
    try {
      os::keep_thread(std::thread(overlay_thread, std::move(rx)));
    } catch (const std::system_error&) {
      throw std::runtime_error("overlay thread");
    }
    s->request_sender = std::move(tx);
    return s;
  }();
  return service;
}

uia::ReplyReceiver<bool> send_show(std::vector<os::Rect> rects, std::optional<std::string> label,
                                   double timeout) {
  OverlayService& s = start_overlay_thread();
  auto [reply, receiver] = uia::make_reply<bool>();
  std::lock_guard lock(s.mutex);
  s.request_sender.send(ShowRequest{std::move(reply), std::move(rects), std::move(label), timeout});
  return std::move(receiver);
}

void reset_cursor_baseline() {
  OverlayService& s = start_overlay_thread();
  std::lock_guard lock(s.mutex);
  s.request_sender.send(CursorBaselineRequest{os::cursor_pos().value_or(os::Point{})});
}

void clear_highlights(std::string_view reason) {
  OverlayService& s = start_overlay_thread();
  std::lock_guard lock(s.mutex);
  s.request_sender.send(ClearRequest{std::string(reason)});
}

HighlightWindow::~HighlightWindow() {
  if (!hwnd_) return;
  os::destroy_window(hwnd_);
  capture::forget_overlay(hwnd_);
}

void HighlightWindow::present(std::uint8_t alpha) const {
  os::update_layered_window(hwnd_, pos_, *bitmap_, alpha);
  const std::int32_t w = bitmap_->width(), h = bitmap_->height();
  capture::note_overlay_picture(
      hwnd_, w, h, std::span<const std::uint8_t>(bitmap_->pixels(), std::size_t(w) * std::size_t(h) * 4),
      alpha);
}

void premultiply_to_bgra(const std::vector<float>& rgba, std::uint8_t* out) {
  // Rounded to nearest, halves up: every value is 0 or more once clamped.
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
  const std::size_t n = rgba.size() / 4 * 4;
  for (std::size_t i = 0; i < n; i += 4) {
    const float a = std::clamp(rgba[i + 3], 0.0f, 1.0f);
    out[i] = byte(rgba[i + 2] * a);
    out[i + 1] = byte(rgba[i + 1] * a);
    out[i + 2] = byte(rgba[i] * a);
    out[i + 3] = byte(a * 255);
  }
}

os::Rect virtual_screen_rect() {
  const std::int32_t x = os::system_metric(os::SystemMetric::XVirtualScreen);
  const std::int32_t y = os::system_metric(os::SystemMetric::YVirtualScreen);
  return {x, y, x + os::system_metric(os::SystemMetric::CxVirtualScreen),
          y + os::system_metric(os::SystemMetric::CyVirtualScreen)};
}

std::optional<os::Rect> clamp_to_screen(const os::Rect& r, const os::Rect& vs) {
  // Right and bottom edges are exclusive: a rectangle that starts on the screen's far edge or ends
  // on its near edge covers no pixel of it.
  if (r.right <= vs.left || r.left >= vs.right || r.bottom <= vs.top || r.top >= vs.bottom)
    return std::nullopt;
  return os::Rect{std::clamp(r.left, vs.left, vs.right), std::clamp(r.top, vs.top, vs.bottom),
                  std::clamp(r.right, vs.left, vs.right), std::clamp(r.bottom, vs.top, vs.bottom)};
}

OverlayLoop::OverlayLoop() {
  os::register_overlay_class(os::OverlayClass::Highlight);
  const std::uint32_t dpi = os::dpi_for_system();
  scale_ = dpi == 0 ? 1.0 : dpi / 96.0;
  shown_at_ = deadline_ = os::clock().now();
}

void OverlayLoop::handle(OverlayRequest request) {
  if (auto* show_request = std::get_if<ShowRequest>(&request)) {
    show(*show_request);
  } else if (auto* baseline = std::get_if<CursorBaselineRequest>(&request)) {
    baseline_ = baseline->point;
    armed_ = true;
    foreground_root_ = foreground_root();
  } else {
    remove_frames();
    armed_ = false;
  }
}

void OverlayLoop::show(ShowRequest& request) {
  frames_.clear();
  const os::Rect vs = virtual_screen_rect();
  for (std::size_t i = 0; i < request.rects.size(); ++i) {
    // The frame's picture is as large as its rectangle: never more than the screen.
    std::optional<os::Rect> r = clamp_to_screen(request.rects[i], vs);
    if (!r) continue;
    std::optional<std::string_view> label;
    if (i == 0 && request.label) label = *request.label;
    HighlightImage image = draw_highlight(r->left, r->top, r->right, r->bottom, label, scale_);
    const auto w = static_cast<std::int32_t>(image.width), h = static_cast<std::int32_t>(image.height);
    os::WindowHandle hwnd = os::create_overlay_window(
        os::OverlayClass::Highlight, kHighlightExStyle, u"talvoro highlight",
        os::Rect{image.origin_x, image.origin_y, image.origin_x + w, image.origin_y + h});
    if (!hwnd) continue;
    presence::apply_overlay_display_affinity(hwnd);
    std::unique_ptr<os::LayeredBitmap> bitmap = os::create_layered_bitmap(w, h);
    if (!bitmap) {
      os::destroy_window(hwnd);
      continue;
    }
    premultiply_to_bgra(image.pixels, bitmap->pixels());
    HighlightWindow frame(hwnd, std::move(bitmap), os::Point{image.origin_x, image.origin_y});
    frame.present(255);
    os::show_window(hwnd, os::ShowCommand::ShowNoActivate);
    os::set_window_pos(hwnd, os::kHwndTopmost, 0, 0, 0, 0,
                       os::swp::kNoActivate | os::swp::kNoMove | os::swp::kNoSize);
    frames_.push_back(std::move(frame));
  }
  request.reply.send(true);
  shown_at_ = os::clock().now();
  deadline_ = shown_at_ + std::chrono::duration_cast<os::SteadyTime::duration>(
                              std::chrono::duration<double>(std::max(request.timeout, 1.0)));
  foreground_root_ = foreground_root();
  armed_ = false;
}

void OverlayLoop::remove_frames() {
  for (std::uint8_t alpha : kFadeSteps) {
    for (const HighlightWindow& f : frames_) f.present(alpha);
    os::clock().sleep_for(16ms);
  }
  frames_.clear();
}

void OverlayLoop::step() {
  if (frames_.empty()) return;
  const os::SteadyTime now = os::clock().now();
  const double e = std::chrono::duration<double>(now - shown_at_).count();
  if (e < kPulseSeconds) {
    const double wave = std::cos(2 * std::numbers::pi * e / kPulsePeriod) * 0.5 + 0.5;
    const auto alpha = static_cast<std::uint8_t>(std::clamp(wave * 80 + 175, 0.0, 255.0));
    for (const HighlightWindow& f : frames_) f.present(alpha);
  } else if (e < kPulseSeconds + 0.05) {
    for (const HighlightWindow& f : frames_) f.present(255);
  }
  if (now > deadline_) {
    remove_frames();
    armed_ = false;
    return;
  }
  if (!armed_) return;
  const os::Point p = os::cursor_pos().value_or(baseline_);
  if (std::abs(p.x - baseline_.x) + std::abs(p.y - baseline_.y) > kMouseSlack) {
    remove_frames();
    armed_ = false;
    return;
  }
  if (foreground_root_ && foreground_root() != foreground_root_) {
    remove_frames();
    armed_ = false;
  }
}

}  // namespace talvoro::overlay
