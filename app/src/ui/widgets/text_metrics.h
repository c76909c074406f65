#pragma once
// The one rule by which every control centres a line of text on a height.

#include "gfx/fonts.h"

namespace talvoro::ui {

// The top of a line of `kind` at `size` centred on y = c.
inline float centred_top(gfx::FontKind kind, float size, float c) {
  auto [ascent, descent] = gfx::font_metrics(kind, size);
  return c - (ascent + descent) / 2;
}

}  // namespace talvoro::ui
