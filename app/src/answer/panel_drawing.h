#pragma once
// What the answer panel shows: the panel with its header, text viewport, scrollbar, fade and
// footer hint; the picture viewer's frame; the panel cursor; and the hit test that input uses,
// which agrees with the drawing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "answer/panel_state.h"
#include "overlay/overlay_paint.h"
#include "gfx/raster.h"

namespace talvoro::answer {

// The panel's frame and header as last drawn: while they stay the same (the border at rest, the
// same title, age and close box), a redraw starts from a copy of them.
struct PanelChrome {
  std::int32_t width = 0, height = 0;
  float scale = 0;
  int border_alpha = -1;
  bool grabbing = false, close_hovered = false;
  std::string title, age;
  gfx::Pixmap pixmap;
};

// The panel, panel_width × panel_height; none without content, with a zero side or a width over
// 536,870,911. With a chrome cache the unchanged frame and header are copied, not drawn again.
std::optional<gfx::Pixmap> draw_answer_panel(const AnswerPanelState& state, os::SteadyTime now,
                                             PanelChrome* chrome = nullptr);

// The header's texts and places: the title cut with "…" to the room that the age label after it
// and the close box leave (a title of 60 characters does not fit at every width). The age label
// is left out when not even "…" of the title fits beside it.
struct PanelHeader {
  std::string title;  // as drawn
  std::string age;    // as drawn; empty when it was left out
  float title_x = 0, age_x = 0, age_width = 0;
  float close_left = 0;  // the close box's left edge
};
PanelHeader panel_header(const AnswerPanelState& state);

// The border's alpha: a pulse between 140 and 255 for the first 2 s after the arrival, then 255
// while the mouse is grabbed and 120 otherwise.
int border_alpha(double seconds_since_arrival, bool grabbing);

// What lies at a screen point; outside without a panel window. Edges: left and top inside, right
// and bottom outside.
HitTarget panel_hit_test(const AnswerPanelState& state, std::int32_t x, std::int32_t y);

// The viewer window's picture: a rounded frame, the picture at (p, p), the hint below it.
gfx::Pixmap draw_viewer(const AnswerPicture& picture, std::uint32_t width, std::uint32_t height, float scale,
                        std::string_view hint);

// The panel cursor: the arrow at 1.25 × scale, white with a black edge, its tip at (2, 2).
gfx::Pixmap draw_cursor(float scale);

// (Re)makes the cursor window with its tip on the panel cursor.
void answer_cursor_window(AnswerPanelState& state);

// One line in the bold or regular overlay face, its line box centred on y (and on x when `centre`).
void draw_centered_label(gfx::Pixmap& pm, bool bold, float x, float y, std::string_view text, float size,
                         overlay::Rgb colour, bool centre);

}  // namespace talvoro::answer
