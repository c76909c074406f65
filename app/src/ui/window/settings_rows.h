#pragma once
// The Settings page's card sections: the card with its title, the rows of a title and help text
// beside one control, and the card's end, which remembers the height the next frame draws it at.

#include <string>
#include <string_view>

#include "gfx/painter.h"
#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

// The layout cursor of one section.
struct SectionLayout {
  std::string key;  // "sec:" + the title, the key of its remembered height
  float left = 0;
  float cursor_y = 0;  // top of the next row
  float width = 0;
  float top = 0;
};

// The card at (x, y), `width` wide, as high as it was last frame (120 the first time), with its
// title; rows start 44 px below the top.
SectionLayout section_header(WidgetContext& ctx, float x, float y, float width, std::string_view title);

// Remembers the card's height (16 px below its last row) and asks for another frame when it was
// unknown or moved by more than half a pixel; the card's bottom y.
float end_section(WidgetContext& ctx, const SectionLayout& layout);

// A row with a title and an optional help text (empty: none) and a switch bound to `value`.
void toggle_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title, std::string_view help,
                bool& value);
// The same row for a whole feature: its title wraps 52 px narrower.
void feature_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title, std::string_view help,
                 bool& value);

// A row whose control of that size stands at the card's right, 16 px inside; the row is at least
// `least_height` high. Draws the title and help and advances the cursor; the control's rectangle,
// vertically centred in the row.
gfx::Rect control_row(SectionLayout& layout, WidgetContext& ctx, std::string_view title,
                      std::string_view help, float control_width, float control_height, float least_height);

}  // namespace talvoro::ui
