#pragma once
// What a stand-in window looks like, so that the capture sees real pixels: a fill and drawings
// on top of it. Moving, raising or repainting a window changes the composed desktop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "os/windows.h"

namespace talvoro::os::sim {

// Colours are 0xRRGGBB.
inline constexpr std::uint32_t kWindowFill = 0xFFFFFF;
inline constexpr std::uint32_t kDesktopBackground = 0x1F4E79;

struct SimImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgra;  // width x height x 4, rows top to bottom
  // A window's presented frame instead: opaque 0x00RRGGBB words, rows top to bottom.
  std::vector<std::uint32_t> xrgb;
};

// Words in a font of the Windows font folder, drawn by the program's own font renderer (the
// stand-in has none of its own, so the program hands it one with set_sim_text_renderer).
struct SimText {
  std::string text;  // "\n" starts a new line
  std::string font = "arial.ttf";
  float size = 16;  // pixels per em
  std::uint32_t color = 0;
  bool operator==(const SimText&) const = default;
};

// Straight-alpha BGRA, its alpha the glyphs' coverage; none when the text cannot be drawn.
using SimTextRenderer = std::function<std::shared_ptr<const SimImage>(const SimText&)>;
void set_sim_text_renderer(SimTextRenderer renderer);
// The text as the installed renderer draws it, drawn once per text and kept while it is among the
// latest drawings; none without a renderer.
std::shared_ptr<const SimImage> rendered_sim_text(const std::shared_ptr<const SimText>& text);
// What the kept drawings hold at most, and hold now.
inline constexpr std::size_t kKeptTextDrawingBytes = 64u << 20;
std::size_t sim_text_drawing_bytes();

// One drawing in window coordinates (0, 0 is the window's top-left corner): a filled rectangle,
// an image whose top-left corner sits at the rectangle's and which the rectangle clips, or a text
// drawn the same way.
struct SimPaint {
  Rect rect;
  std::uint32_t color = 0;
  std::shared_ptr<const SimImage> image;
  std::shared_ptr<const SimText> text;
  bool operator==(const SimPaint&) const = default;
};

struct SimPixels {
  std::optional<std::uint32_t> fill;  // none: white for a top-level window, see-through for a child
  std::vector<SimPaint> paints;       // drawn in order over the fill
  bool operator==(const SimPixels&) const = default;
};

// The scene keys of one window: "fill" ("#rrggbb") and "paint", a list of
// {"rect": [l, t, r, b], "color": "#rrggbb"}, {"rect": [...], "image": "file.png"} or
// {"rect": [...], "text": "words", "size": 16, "font": "arial.ttf", "color": "#rrggbb"} (size,
// font and colour optional; black by default).
// An error is (where in the document, what is wrong).
tl::expected<SimPixels, std::pair<std::string, std::string>> read_sim_pixels(const nlohmann::json& window,
                                                                             const std::string& where);

}  // namespace talvoro::os::sim
