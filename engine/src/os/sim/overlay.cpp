// The program's overlays on the stand-in desktop: windows of its own with the picture their last
// UpdateLayeredWindow showed, which the capture composes unless their affinity keeps them out.

#include "os/overlay.h"

#include <mutex>
#include <set>
#include <vector>

#include "os/clock.h"
#include "os/sim/desktop.h"

namespace talvoro::os {

namespace {

std::u16string class_name_of(OverlayClass c) {
  return c == OverlayClass::Indicator ? u"talvoro_indicator" : u"talvoro_highlight";
}

struct Registered {
  std::mutex mutex;
  std::set<OverlayClass> classes;
};

Registered& registered() {
  static Registered& r = *new Registered;
  return r;
}

class SimLayeredBitmap final : public LayeredBitmap {
 public:
  SimLayeredBitmap(std::int32_t w, std::int32_t h)
      : width_(w), height_(h), bytes_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0) {}
  std::uint8_t* pixels() override { return bytes_.data(); }
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

void register_overlay_class(OverlayClass c) {
  std::lock_guard lock(registered().mutex);
  registered().classes.insert(c);
}

WindowHandle create_overlay_window(OverlayClass c, std::int64_t ex_style, std::u16string_view title,
                                   Rect rect) {
  {
    std::lock_guard lock(registered().mutex);
    if (!registered().classes.count(c)) return WindowHandle{};  // CreateWindowExW of an unknown class
  }
  sim::SimWindow w;
  w.title = std::u16string(title);
  w.class_name = class_name_of(c);
  w.thread_id = current_thread_id();
  w.rect = rect;
  w.visible = false;
  w.ex_style = ex_style;
  w.own = true;
  return sim::desktop().add_top_window(std::move(w));
}

bool destroy_window(WindowHandle h) {
  return sim::desktop().remove_window(h);
}

bool set_window_display_affinity(WindowHandle h, std::uint32_t affinity) {
  bool own = false;
  sim::desktop().with_window(h, [&](sim::SimWindow& w) {
    own = w.own;
    if (own) w.display_affinity = affinity;
  });
  return own;  // only the program's own windows take an affinity
}

std::unique_ptr<LayeredBitmap> create_layered_bitmap(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  return std::make_unique<SimLayeredBitmap>(width, height);
}

bool update_layered_window(WindowHandle h, std::optional<Point> destination, const LayeredBitmap& bitmap,
                           std::uint8_t alpha) {
  const auto& b = static_cast<const SimLayeredBitmap&>(bitmap);
  bool layered = false;
  sim::desktop().with_window(h, [&](sim::SimWindow& w) {
    layered = (w.ex_style & ex_style::kLayered) != 0;
    if (!layered) return;
    Point at = destination.value_or(Point{w.rect.left, w.rect.top});
    w.rect = Rect{at.x, at.y, at.x + b.width(), at.y + b.height()};
    w.layered_picture = sim::SimLayeredPicture{b.width(), b.height(), b.bytes(), alpha};
  });
  return layered;
}

std::optional<Rect> work_area() {
  sim::SimScreen s = sim::desktop().screen();
  return s.work_area.value_or(Rect{0, 0, s.width, s.height});
}

void pump_thread_messages() {}

void wait_for_thread_messages(std::chrono::milliseconds timeout) {
  clock().sleep_for(timeout);
}

bool high_resolution_wait(std::chrono::nanoseconds d) {
  clock().sleep_for(d);
  return true;
}

}  // namespace talvoro::os
