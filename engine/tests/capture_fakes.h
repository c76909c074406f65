#pragma once
// A frame source that plays a script, for driving the capture loop on virtual time.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "capture/frame.h"
#include "os/capture.h"
#include "os/clock.h"

namespace talvoro::capture::testing {

// A BGRA image of one colour, with an optional rectangle of another.
inline Frame solid_frame(std::uint64_t w, std::uint64_t h, std::uint8_t grey, PixelRect box = {},
                         std::uint8_t box_grey = 0) {
  Frame f{std::vector<std::uint8_t>(w * h * 4), w, h};
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      const bool in = std::int64_t(x) >= box.left && std::int64_t(x) < box.right &&
                      std::int64_t(y) >= box.top && std::int64_t(y) < box.bottom;
      std::uint8_t* p = &f.pixels[(y * w + x) * 4];
      p[0] = p[1] = p[2] = in ? box_grey : grey;
      p[3] = 255;
    }
  }
  return f;
}

struct ScriptedSource final : os::FrameSource {
  struct Shared {
    std::deque<tl::expected<os::CaptureSize, os::CaptureError>> opens;  // empty: 64 x 64
    std::deque<std::variant<os::AcquireTimeout, os::AcquireNoImage, Frame, os::CaptureError>>
        frames;  // empty: time-out
    int open_calls = 0;
    int close_calls = 0;
    std::vector<std::chrono::milliseconds> timeouts;
  };
  explicit ScriptedSource(std::shared_ptr<Shared> s) : script(std::move(s)) {}

  tl::expected<os::CaptureSize, os::CaptureError> open() override {
    ++script->open_calls;
    if (script->opens.empty()) return os::CaptureSize{64, 64};
    auto r = script->opens.front();
    script->opens.pop_front();
    return r;
  }
  os::AcquireResult acquire(std::chrono::milliseconds timeout) override {
    script->timeouts.push_back(timeout);
    if (script->frames.empty()) {
      os::clock().sleep_for(timeout);  // nothing new within the time-out
      return os::AcquireTimeout{};
    }
    auto next = std::move(script->frames.front());
    script->frames.pop_front();
    if (auto* f = std::get_if<Frame>(&next)) {
      held = std::move(*f);
      // A wider row than the image, as a mapped texture may have.
      pitch = held.width * 4 + 16;
      padded.assign(pitch * held.height, 0xEE);
      for (std::uint64_t y = 0; y < held.height; ++y) {
        std::copy_n(held.pixels.data() + y * held.width * 4, held.width * 4, padded.data() + y * pitch);
      }
      return os::AcquireImage{padded.data(), pitch};
    }
    if (std::holds_alternative<os::AcquireTimeout>(next)) return os::AcquireTimeout{};
    if (std::holds_alternative<os::AcquireNoImage>(next)) return os::AcquireNoImage{};
    return std::get<os::CaptureError>(next);
  }
  void release() override {}
  void close() override { ++script->close_calls; }

  std::shared_ptr<Shared> script;
  Frame held;
  std::vector<std::uint8_t> padded;
  std::size_t pitch = 0;
};

}  // namespace talvoro::capture::testing
