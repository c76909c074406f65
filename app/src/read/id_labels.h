#pragma once
// Element ids drawn onto a screenshot before it is scaled: a two-pixel frame just outside every
// element of the map the agent can act on (and every OCR line), and the id in small yellow letters
// with a dark halo beside the frame where it covers no other element: above its top-left corner,
// else below it, right or left of it.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "map/engine_state.h"
#include "read/picture.h"
#include "gfx/font_face.h"

namespace talvoro::read {

// arial.ttf of the Windows font folder, read once per process; none when it cannot be read.
std::shared_ptr<const gfx::FontFace> load_label_font();

// One pixel of a label: picture coordinates and the glyph's coverage (0 to about 1).
struct LabelPixel {
  std::int32_t x = 0, y = 0;
  float coverage = 0;
};

// The label's pixels at 10 pixels per em with its pen starting at (x, y), glyph by glyph.
std::vector<LabelPixel> label_pixels(const gfx::FontFace& face, std::string_view id, std::int32_t x,
                                     std::int32_t y);

// The halo pass, then the fill pass, over the label's pixels, its pen starting at (x, y).
void draw_id_label(RgbPicture& picture, std::int32_t x, std::int32_t y, std::string_view id,
                   const gfx::FontFace& face);

// Frames and labels of the current map's elements that meet the picture. Brings the map up to date
// first; draws nothing without a map.
void annotate_element_ids(map::Engine& engine, RgbPicture& picture);

// The frames and labels of the given elements, without the map's lock (the caller holds it).
void draw_element_ids(RgbPicture& picture, const std::vector<map::LiveElement>& elements,
                      const std::shared_ptr<const gfx::FontFace>& face);

}  // namespace talvoro::read
