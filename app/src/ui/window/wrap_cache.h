#pragma once
// The pages' fixed texts wrapped once for their size and width, not again in every frame.

#include <string>
#include <string_view>
#include <vector>

#include "gfx/painter.h"
#include "ui/window/page_kit.h"

namespace talvoro::ui {

// wrap_text's lines, kept for the faces in use.
std::vector<std::string> cached_wrap(float size, std::string_view text, float width);

// draw_paragraph's lines (1.45 x size each) from the kept wrap; the height drawn.
float draw_cached_paragraph(gfx::Painter& p, bool dark, float x, float y, float width, float size,
                            std::string_view text, const ThemeColor& colour);

}  // namespace talvoro::ui
