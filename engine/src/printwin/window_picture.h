#pragma once
// The picture of a window, taken by the window itself through the platform's PrintWindow, so that
// a covered window is seen as it draws itself. A window that prints black (one drawing through the
// graphics card only) is not printed again for 120 s; the desktop frame serves instead.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "capture/frame.h"
#include "capture/shared_capture.h"
#include "os/clock.h"
#include "os/windows.h"

namespace talvoro::printwin {

// 4 bytes per pixel in blue, green, red, alpha order, rows packed: what crops and frame copies give.
using BgraImage = capture::Frame;

struct WindowPicture {
  std::vector<std::uint8_t> pixels;  // BGRA rows top to bottom, every alpha 255
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t left = 0;  // the window rectangle's top-left corner on screen
  std::int64_t top = 0;
};

inline constexpr std::chrono::seconds kBlackWait{120};
inline constexpr std::int64_t kMostPrintedPixels = std::int64_t{1} << 26;

// Windows not to print before their instant.
class BlackWindows {
 public:
  // True while the window waits; a wait that has ended is forgotten.
  bool waiting(os::WindowHandle window, os::SteadyTime now);
  // The window waits until `until`; every wait that ended by `now` is forgotten.
  void wait(os::WindowHandle window, os::SteadyTime now, os::SteadyTime until);
  std::size_t size();

 private:
  std::mutex lock_;
  std::unordered_map<os::WindowHandle, os::SteadyTime> until_;
};

BlackWindows& black_windows();

// A picture is black when the brightest of blue, green and red over the pixels of every 16th row
// and column is below 8.
bool is_black_picture(std::span<const std::uint8_t> bgra, std::int64_t width, std::int64_t height);

// The window's picture at its window rectangle; none when the window waits, a call fails, the
// window is empty or larger than 2^26 pixels, or it printed black (it then waits 120 s).
std::optional<WindowPicture> take_window_picture(os::WindowHandle window, BlackWindows& black);

// The rectangle lies wholly inside the picture, so that a crop of it comes from the picture.
bool picture_holds(const std::optional<WindowPicture>& picture, std::int64_t x1, std::int64_t y1,
                   std::int64_t x2, std::int64_t y2);

// The rectangle from the picture when it lies wholly inside it, else from the latest desktop
// frame (clamped to it). None only when both fail. x2 < x1 inside the picture gives width 0.
std::optional<BgraImage> crop_picture(const std::optional<WindowPicture>& picture,
                                      capture::SharedCapture& capture, std::int64_t x1, std::int64_t y1,
                                      std::int64_t x2, std::int64_t y2);

}  // namespace talvoro::printwin
