#pragma once
// Named interface icons (a glyph of the icon font, or a small vector drawing), the progress ring
// and the program mark as an RGBA bitmap.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gfx/painter.h"

namespace talvoro::gfx {

// The icon font's code point for the name (exact, lower case); none for other names.
std::optional<char32_t> icon_code_point(std::string_view name);

void draw_icon(Painter& p, std::string_view name, float x, float y, float size, Color c);
void paint_vector_icon(Painter& p, std::string_view name, float x, float y, float size, Color c);
void draw_ring(Painter& p, float x, float y, float size, Color ring, Color icon, std::string_view name,
               bool spinning, float start_deg);

// (x + ux·t, y + uy·t) for the flat list of unit coordinates.
std::vector<PointF> map_points(std::initializer_list<float> units, float x, float y, float t);

// The program mark at size × size pixels in the colour of the state word ("paused", "readonly",
// anything else): red, green, blue, alpha with straight alpha, rows top-down.
std::vector<std::uint8_t> icon_bitmap(std::uint32_t size, std::string_view state);

}  // namespace talvoro::gfx
