/*
 * Draws a scene's text into a BGRA picture and registers that drawing function with the simulated
 * desktop. The text is split into lines, then each glyph is rasterized and placed while the
 * picture's size grows to hold it, and only after that are the pixels allocated and painted. Faces
 * come from a mutex-guarded cache shared by all calls.
 */
#include "gfx/scene_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/utf.h"
#include "os/sim/pixels.h"
#include "gfx/font_face.h"
#include "gfx/fonts.h"

namespace talvoro::gfx {

namespace {

constexpr float kLineSpacing = 1.25f;

// Faces by file name, loaded from the font folder once.
std::shared_ptr<const FontFace> face_named(const std::string& name) {
  // Allocated once and never freed, so a call during process exit still finds a live mutex and
  // map.
  static std::mutex& mutex = *new std::mutex;
  static auto& faces = *new std::map<std::string, std::shared_ptr<const FontFace>>;
  std::lock_guard lock(mutex);
  auto found = faces.find(name);
  if (found != faces.end()) return found->second;
  const char* names[] = {name.c_str()};
  auto face = load_font_file(font_folder(), names);
  // A null face is stored too, so a name that failed to load is not tried again.
  faces.emplace(name, face);
  return face;
}

std::shared_ptr<const os::sim::SimImage> draw_text(const os::sim::SimText& t) {
  std::shared_ptr<const FontFace> face = face_named(t.font);
  if (!face) return nullptr;
  const float f = t.size / face->units_per_em();
  const float line_height = t.size * kLineSpacing;
  std::vector<std::u32string> lines(1);
  for (std::size_t pos = 0; pos < t.text.size();) {
    const char32_t c = next_code_point(t.text, pos);
    if (c == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  struct Placed {
    Glyph glyph;
    int x, y;
  };
  std::vector<Placed> placed;
  int width = 1, height = 1;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    float pen = 0;
    // Rounded from the product, so errors do not add up: at size 15 a line is 18.75 high and the
    // tops are 0, 19, 38, 56.
    const int line_top = static_cast<int>(std::lround(row * line_height));
    for (char32_t c : lines[row]) {
      Glyph g = rasterize_glyph(*face, c, t.size);
      const int x = static_cast<int>(std::lround(pen));
      if (g.width > 0 && g.height > 0) {
        width = std::max(width, x + g.left + g.width);
        height = std::max(height, line_top + g.top + g.height);
        placed.push_back(Placed{std::move(g), x, line_top});
      }
      // Outside the check above, because a blank has no pixels but still moves the pen.
      pen += face->advance_units(face->glyph_index(c)) * f;
    }
    height = std::max(height, static_cast<int>(std::ceil(line_top + line_height)));
  }
  auto image = std::make_shared<os::sim::SimImage>();
  image->width = width;
  image->height = height;
  image->bgra.assign(std::size_t(width) * height * 4, 0);
  const std::uint8_t b = t.color & 0xFF, g = (t.color >> 8) & 0xFF, r = (t.color >> 16) & 0xFF;
  for (const Placed& p : placed) {
    for (int y = 0; y < p.glyph.height; ++y) {
      for (int x = 0; x < p.glyph.width; ++x) {
        const int px = p.x + p.glyph.left + x, py = p.y + p.glyph.top + y;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        std::uint8_t* d = &image->bgra[(std::size_t(py) * width + px) * 4];
        d[0] = b;
        d[1] = g;
        d[2] = r;
        // Where neighbouring glyphs overlap, the stronger coverage stays.
        d[3] = std::max(d[3], p.glyph.coverage[std::size_t(y) * p.glyph.width + x]);
      }
    }
  }
  return image;
}

}  // namespace

void install_scene_text_renderer() {
  os::sim::set_sim_text_renderer(draw_text);
}

}  // namespace talvoro::gfx
