#pragma once
// Line breaking, cutting with an ellipsis and drawing the visible part of a long list of lines.

#include <string>
#include <string_view>
#include <vector>

#include "gfx/painter.h"

namespace talvoro::gfx {

// Breaks at line feeds and at blanks so that lines fit max_width in the regular kind; a last word
// wider than the width is cut by characters.
std::vector<std::string> wrap_text(float size, std::string_view text, float max_width);

// The text, or its longest prefix that fits with "…" after it.
std::string ellipsize(FontKind kind, float size, std::string_view text, float max_width);

// The characters before the first line feed, without a carriage return right before it.
std::string first_line(std::string_view text);

// Draws only the lines inside the clip (or the painter) at 1.5 × size per line; returns the
// height of the whole list.
float draw_visible_lines(Painter& p, bool dark, float x, float y, const std::vector<std::string>& lines,
                         FontKind kind, float size);

}  // namespace talvoro::gfx
