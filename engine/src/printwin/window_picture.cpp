#include "printwin/window_picture.h"

#include <algorithm>
#include <cstring>

#include "capture/frame_access.h"
#include "os/print_window.h"

namespace talvoro::printwin {

namespace {
constexpr std::int64_t kBlackGrid = 16;
constexpr std::uint8_t kBlackBelow = 8;
}  // namespace

bool BlackWindows::waiting(os::WindowHandle window, os::SteadyTime now) {
  std::lock_guard lock(lock_);
  auto found = until_.find(window);
  if (found == until_.end()) return false;
  if (found->second > now) return true;
  until_.erase(found);
  return false;
}

void BlackWindows::wait(os::WindowHandle window, os::SteadyTime now, os::SteadyTime until) {
  std::lock_guard lock(lock_);
  std::erase_if(until_, [&](const auto& entry) { return entry.second <= now; });
  until_[window] = until;
}

std::size_t BlackWindows::size() {
  std::lock_guard lock(lock_);
  return until_.size();
}

BlackWindows& black_windows() {
  static BlackWindows& windows = *new BlackWindows;
  return windows;
}

bool is_black_picture(std::span<const std::uint8_t> bgra, std::int64_t width, std::int64_t height) {
  std::uint8_t brightest = 0;
  for (std::int64_t y = 0; y < height; y += kBlackGrid) {
    for (std::int64_t x = 0; x < width; x += kBlackGrid) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
      if (at + 3 > bgra.size()) return true;
      brightest = std::max({brightest, bgra[at], bgra[at + 1], bgra[at + 2]});
    }
  }
  return brightest < kBlackBelow;
}

std::optional<WindowPicture> take_window_picture(os::WindowHandle window, BlackWindows& black) {
  if (!window) return std::nullopt;
  const os::SteadyTime now = os::clock().now();
  if (black.waiting(window, now)) return std::nullopt;
  std::optional<os::Rect> rect = os::window_rect(window);
  if (!rect) return std::nullopt;
  const std::int64_t width = std::int64_t(rect->right) - rect->left;
  const std::int64_t height = std::int64_t(rect->bottom) - rect->top;
  if (width < 1 || height < 1 || width * height > kMostPrintedPixels) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> pixels =
      os::print_window(window, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  if (!pixels) return std::nullopt;
  if (is_black_picture(*pixels, width, height)) {
    black.wait(window, now, now + kBlackWait);
    return std::nullopt;
  }
  for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  return WindowPicture{std::move(*pixels), width, height, rect->left, rect->top};
}

bool picture_holds(const std::optional<WindowPicture>& picture, std::int64_t x1, std::int64_t y1,
                   std::int64_t x2, std::int64_t y2) {
  return picture && x1 >= picture->left && y1 >= picture->top && x2 <= picture->left + picture->width &&
         y2 <= picture->top + picture->height;
}

std::optional<BgraImage> crop_picture(const std::optional<WindowPicture>& picture,
                                      capture::SharedCapture& capture, std::int64_t x1, std::int64_t y1,
                                      std::int64_t x2, std::int64_t y2) {
  if (picture_holds(picture, x1, y1, x2, y2)) {
    // A rectangle turned inside out is a picture of no width, never a negative row.
    const std::int64_t w = std::max<std::int64_t>(x2 - x1, 0), h = std::max<std::int64_t>(y2 - y1, 0);
    BgraImage out{std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4)),
                  static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)};
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (std::int64_t i = 0; i < h && row > 0; ++i) {
      const std::size_t from =
          (static_cast<std::size_t>(y1 - picture->top + i) * static_cast<std::size_t>(picture->width) +
           static_cast<std::size_t>(x1 - picture->left)) *
          4;
      std::memcpy(out.pixels.data() + static_cast<std::size_t>(i) * row, picture->pixels.data() + from, row);
    }
    return out;
  }
  return capture::copy_frame_region(capture, capture::PixelRect{x1, y1, x2, y2});
}

}  // namespace talvoro::printwin
