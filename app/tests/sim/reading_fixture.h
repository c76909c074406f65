#pragma once
// A screen-map engine over the stand-in desktop with a capture service whose frame the test
// paints, and the element lookup the reading tools use, for screenshot and read_text tests.

#include <functional>
#include <memory>
#include <string>

#include "../../../engine/tests/sim/map_engine_fixture.h"
#include "capture/shared_capture.h"
#include "read/screenshot.h"

namespace talvoro::read::testing {

using map::testing::el;

class ReadingTest : public map::testing::MapEngineTest {
 protected:
  ReadingTest() : capture_(std::make_shared<capture::SharedCapture>(os::clock().now())) {
    set_frame(1920, 1080, 0x808080);
  }

  // A frame of one colour (0xRRGGBB); 0 x 0 takes the frame away.
  void set_frame(std::uint64_t w, std::uint64_t h, std::uint32_t rgb) {
    std::lock_guard lock(capture_->frame_lock);
    if (w == 0 || h == 0) {
      capture_->frame.reset();
      return;
    }
    capture::Frame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(w * h * 4);
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      f.pixels[i] = std::uint8_t(rgb);
      f.pixels[i + 1] = std::uint8_t(rgb >> 8);
      f.pixels[i + 2] = std::uint8_t(rgb >> 16);
      f.pixels[i + 3] = 255;
    }
    capture_->frame = std::move(f);
  }
  // Paints a rectangle of the frame.
  void paint(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, std::uint32_t rgb) {
    std::lock_guard lock(capture_->frame_lock);
    capture::Frame& f = *capture_->frame;
    for (std::int64_t y = t; y < b; ++y)
      for (std::int64_t x = l; x < r; ++x) {
        std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + std::size_t(x)) * 4];
        p[0] = std::uint8_t(rgb);
        p[1] = std::uint8_t(rgb >> 8);
        p[2] = std::uint8_t(rgb >> 16);
      }
  }

  capture::SharedCapture& capture() { return *capture_; }

  // Elements by id for `target`: the given ones, else the lookup's unknown-element text.
  std::unordered_map<std::string, map::LiveElement> elements_by_id;
  ElementLookup lookup() {
    return [this](const std::string& id) -> tl::expected<map::LiveElement, std::string> {
      auto found = elements_by_id.find(id);
      if (found == elements_by_id.end()) return tl::unexpected("LookupError: unknown element " + id);
      return found->second;
    };
  }
  static map::LiveElement element(std::string id, std::string role, map::LiveRect rect, bool interactive) {
    map::LiveElement e;
    e.id = std::move(id);
    e.role = std::move(role);
    e.rect = rect;
    e.interactive = interactive;
    e.source = e.role == "ocr" ? "ocr" : "uia";
    return e;
  }

 private:
  std::shared_ptr<capture::SharedCapture> capture_;
};

}  // namespace talvoro::read::testing
