#pragma once
// The desktop image source behind the capture thread: on Windows DXGI 1.1 duplication of the
// first output read through a Direct3D 11 staging texture; on the stand-in desktop its windows
// composed in z-order. Used by the capture thread alone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "os/clock.h"

namespace talvoro::os {

struct CaptureSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const CaptureSize&) const = default;
};

// A failed call: the result code and the platform's text for it (or for the missing object).
struct CaptureError {
  std::int64_t code = 0;
  std::string text;
};

// Nothing arrived within the time-out (DXGI_ERROR_WAIT_TIMEOUT).
struct AcquireTimeout {};
// A frame arrived without a new image (LastPresentTime 0, e.g. only the pointer moved).
struct AcquireNoImage {};
// A new image of the opened size, readable until release(): row y starts at bytes + y x pitch.
struct AcquireImage {
  const std::uint8_t* bytes = nullptr;
  std::size_t pitch = 0;
};

using AcquireResult = std::variant<AcquireTimeout, AcquireNoImage, AcquireImage, CaptureError>;

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Makes the duplication (closing any earlier one); the size of the output's display mode.
  virtual tl::expected<CaptureSize, CaptureError> open() = 0;
  // Waits up to the time-out for the next frame of the open duplication.
  virtual AcquireResult acquire(std::chrono::milliseconds timeout) = 0;
  // Ends reading the image the last acquire returned.
  virtual void release() = 0;
  // Lets the duplication go; open() makes a new one.
  virtual void close() = 0;
};

// The source of the platform's desktop. A wait for the next frame runs on `clock` where the
// platform does not wait itself (the stand-in's desktop).
std::unique_ptr<FrameSource> make_desktop_frame_source(Clock& clock = os::clock());

}  // namespace talvoro::os
