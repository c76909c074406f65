// The stand-in desktop's screen: its windows composed bottom to top from their pixels, and the
// layered windows from their pictures unless their display affinity keeps them out of captures.

#include "os/capture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "os/clock.h"
#include "os/overlay.h"
#include "os/sim/desktop.h"
#include "os/sim/element_paint.h"
#include "os/sim/pixels.h"
#include "os/sim/window_render.h"

namespace talvoro::os {

namespace {

using sim::SimPixels;

// One window as it is painted: where, clipped to what, and with what.
struct Layer {
  Rect rect;
  Rect clip;
  std::optional<std::uint32_t> fill;
  std::vector<sim::SimPaint> paints;
  std::optional<sim::SimLayeredPicture> picture;
  bool operator==(const Layer&) const = default;
};

Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Window coordinates on the screen; a scene may place things far outside it.
std::int32_t offset(std::int32_t origin, std::int32_t v) {
  const std::int64_t sum = std::int64_t(origin) + v;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

struct Node {
  WindowHandle handle;
  WindowHandle parent;
  bool shown = false;
  Rect rect;
  SimPixels pixels;
  std::optional<sim::SimLayeredPicture> picture;
};

Node read_node(sim::SimDesktop& d, WindowHandle h, bool printed = false) {
  Node n{h};
  d.with_window(h, [&](sim::SimWindow& w) {
    n.parent = w.parent;
    // A window prints itself whether or not it is on screen.
    n.shown = printed ||
              (w.visible && !w.minimized && w.cloaked == 0 && w.display_affinity != kWdaExcludeFromCapture);
    n.rect = w.rect;
    n.pixels = w.pixels;
    if (w.ex_style & ex_style::kLayered) n.picture = w.layered_picture;
  });
  if (n.shown && !n.picture) {
    // The controls under the scene's own paints, as the window draws them.
    std::vector<sim::SimPaint> drawn = sim::element_paints(h, n.rect, n.pixels.paints);
    n.pixels.paints.insert(n.pixels.paints.begin(), drawn.begin(), drawn.end());
  }
  return n;
}

// Children follow their parent; among siblings the first is on top, so it is painted last.
void add_layers(const std::vector<Node>& nodes, std::size_t at, const Rect& clip, bool top_level,
                std::vector<Layer>& out) {
  const Node& n = nodes[at];
  if (!n.shown) return;
  if (n.picture) {
    out.push_back(Layer{n.rect, clip, std::nullopt, {}, n.picture});
    return;
  }
  std::optional<std::uint32_t> fill = n.pixels.fill;
  if (!fill && top_level) fill = sim::kWindowFill;
  out.push_back(Layer{n.rect, clip, fill, n.pixels.paints, std::nullopt});
  const Rect inner = intersect(clip, n.rect);
  std::vector<std::size_t> children;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent == n.handle) children.push_back(i);
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) add_layers(nodes, *it, inner, false, out);
}

std::vector<Layer> desktop_layers(const Rect& screen) {
  sim::SimDesktop& d = sim::desktop();
  std::vector<Layer> layers;
  std::vector<WindowHandle> tops = d.z_order();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    std::vector<Node> nodes{read_node(d, *it)};
    for (WindowHandle c : d.enum_child_windows(*it)) nodes.push_back(read_node(d, c));
    add_layers(nodes, 0, screen, true, layers);
  }
  return layers;
}

void fill_rect(std::vector<std::uint8_t>& px, std::int32_t width, const Rect& r, std::uint32_t rgb) {
  const std::uint8_t bgra[4] = {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), 255};
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    std::uint8_t* row = px.data() + (static_cast<std::size_t>(y) * width + r.left) * 4;
    for (std::int32_t x = r.left; x < r.right; ++x, row += 4) std::memcpy(row, bgra, 4);
  }
}

void draw_image(std::vector<std::uint8_t>& px, std::int32_t width, const Rect& at, const Rect& clip,
                const sim::SimImage& image) {
  const Rect r =
      intersect(intersect(at, clip), Rect{at.left, at.top, at.left + image.width, at.top + image.height});
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const std::size_t first = static_cast<std::size_t>(y - at.top) * image.width + (r.left - at.left);
    std::uint8_t* dst = px.data() + (static_cast<std::size_t>(y) * width + r.left) * 4;
    if (!image.xrgb.empty()) {
      for (std::int32_t x = r.left; x < r.right; ++x, dst += 4) {
        const std::uint32_t w = image.xrgb[first + static_cast<std::size_t>(x - r.left)];
        dst[0] = static_cast<std::uint8_t>(w);
        dst[1] = static_cast<std::uint8_t>(w >> 8);
        dst[2] = static_cast<std::uint8_t>(w >> 16);
        dst[3] = 255;
      }
      continue;
    }
    const std::uint8_t* src = image.bgra.data() + first * 4;
    for (std::int32_t x = r.left; x < r.right; ++x, src += 4, dst += 4) {
      // Alpha over what lies below; the desktop itself stays opaque.
      const unsigned a = src[3];
      for (int ch = 0; ch < 3; ++ch) dst[ch] = std::uint8_t((src[ch] * a + dst[ch] * (255 - a) + 127) / 255);
      dst[3] = 255;
    }
  }
}

// A premultiplied picture over what lies below, with the window's constant opacity.
void draw_layered(std::vector<std::uint8_t>& px, std::int32_t width, const Rect& at, const Rect& clip,
                  const sim::SimLayeredPicture& picture) {
  const Rect r =
      intersect(intersect(at, clip), Rect{at.left, at.top, at.left + picture.width, at.top + picture.height});
  const unsigned opacity = picture.alpha;
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* src =
        picture.bgra.data() + (static_cast<std::size_t>(y - at.top) * picture.width + (r.left - at.left)) * 4;
    std::uint8_t* dst = px.data() + (static_cast<std::size_t>(y) * width + r.left) * 4;
    for (std::int32_t x = r.left; x < r.right; ++x, src += 4, dst += 4) {
      const unsigned a = src[3] * opacity / 255;
      for (int ch = 0; ch < 3; ++ch)
        dst[ch] = std::uint8_t(std::min(255u, (src[ch] * opacity + dst[ch] * (255 - a) + 127) / 255));
      dst[3] = 255;
    }
  }
}

void compose(const std::vector<Layer>& layers, std::int32_t width, std::int32_t height,
             std::vector<std::uint8_t>& px, std::uint32_t background = sim::kDesktopBackground) {
  px.resize(static_cast<std::size_t>(width) * height * 4);
  fill_rect(px, width, Rect{0, 0, width, height}, background);
  for (const Layer& l : layers) {
    const Rect area = intersect(l.rect, l.clip);
    if (l.picture) {
      draw_layered(px, width, l.rect, area, *l.picture);
      continue;
    }
    if (l.fill) fill_rect(px, width, area, *l.fill);
    for (const sim::SimPaint& p : l.paints) {
      const Rect at{offset(l.rect.left, p.rect.left), offset(l.rect.top, p.rect.top),
                    offset(l.rect.left, p.rect.right), offset(l.rect.top, p.rect.bottom)};
      if (p.text) {
        if (auto drawn = sim::rendered_sim_text(p.text)) draw_image(px, width, at, area, *drawn);
      } else if (p.image) {
        draw_image(px, width, at, area, *p.image);
      } else {
        fill_rect(px, width, intersect(at, area), p.color);
      }
    }
  }
}

class SimFrameSource final : public FrameSource {
 public:
  explicit SimFrameSource(Clock& clock) : clock_(clock) {}

  tl::expected<CaptureSize, CaptureError> open() override {
    const sim::SimScreen s = sim::desktop().screen();
    if (s.width <= 0 || s.height <= 0) return tl::unexpected(CaptureError{0, "no output"});
    size_ = {static_cast<std::uint64_t>(s.width), static_cast<std::uint64_t>(s.height)};
    open_ = true;
    fresh_ = true;
    return size_;
  }

  AcquireResult acquire(std::chrono::milliseconds timeout) override {
    if (!open_) return CaptureError{0, "no output duplication"};
    const sim::SimScreen s = sim::desktop().screen();
    if (static_cast<std::uint64_t>(s.width) != size_.width ||
        static_cast<std::uint64_t>(s.height) != size_.height) {
      // A display mode change ends the duplication, as on Windows.
      return CaptureError{static_cast<std::int64_t>(0x887A0026),
                          "The desktop duplication interface is invalid. (0x887A0026)"};
    }
    const auto w = static_cast<std::int32_t>(size_.width), h = static_cast<std::int32_t>(size_.height);
    std::vector<Layer> layers = desktop_layers(Rect{0, 0, w, h});
    if (!fresh_ && layers == last_) {
      clock_.sleep_for(timeout);  // nothing was drawn
      return AcquireTimeout{};
    }
    fresh_ = false;
    compose(layers, w, h, pixels_);
    last_ = std::move(layers);
    return AcquireImage{pixels_.data(), static_cast<std::size_t>(w) * 4};
  }

  void release() override {}

  void close() override {
    open_ = false;
    last_.clear();
  }

 private:
  Clock& clock_;
  CaptureSize size_;
  bool open_ = false;
  bool fresh_ = true;  // a new duplication's first frame is the whole desktop
  std::vector<Layer> last_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace

namespace sim {

std::vector<std::uint8_t> render_window_pixels(WindowHandle window, std::int32_t width, std::int32_t height) {
  SimDesktop& d = desktop();
  std::optional<SimWindow> top = d.window(window);
  std::vector<std::uint8_t> px;
  if (!top) return px;
  std::vector<Node> nodes{read_node(d, window, true)};
  for (WindowHandle c : d.enum_child_windows(window)) nodes.push_back(read_node(d, c));
  // In the window's own coordinates: its top-left corner is the picture's.
  const Rect origin = top->rect;
  for (Node& n : nodes) {
    n.rect = Rect{n.rect.left - origin.left, n.rect.top - origin.top, n.rect.right - origin.left,
                  n.rect.bottom - origin.top};
  }
  std::vector<Layer> layers;
  add_layers(nodes, 0, Rect{0, 0, width, height}, true, layers);
  compose(layers, width, height, px, 0x000000);
  return px;
}

}  // namespace sim

std::unique_ptr<FrameSource> make_desktop_frame_source(Clock& clock) {
  return std::make_unique<SimFrameSource>(clock);
}

}  // namespace talvoro::os
