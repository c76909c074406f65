#pragma once
// The immediate-mode controls of the window and the panel: each call draws the control in this
// frame and reports at once what the user did with it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

enum class ButtonStyle : std::uint8_t { Primary = 0, Outlined = 1, Neutral = 2, Muted = 3, Link = 4 };

// The pointer is over the rect (content coordinates), inside the clip and not over the open list.
bool widget_hovered(const WidgetContext& ctx, const gfx::Rect& rect);
// The click of this frame was pressed and released in the rect; consumes it and sets `changed`.
bool widget_clicked(WidgetContext& ctx, const gfx::Rect& rect);

bool push_button(WidgetContext& ctx, const gfx::Rect& rect, std::string_view label, ButtonStyle style,
                 std::optional<std::string_view> icon, bool enabled);

// (x, y): the left end of the 36 x 18 track on its centre line. The new state when clicked.
std::optional<bool> toggle_switch(WidgetContext& ctx, float x, float y, bool on);

// Edits `value` in place while focused; true when Enter was pressed in a focused single-line field.
bool text_field(WidgetContext& ctx, std::string_view id, const gfx::Rect& rect, std::string& value,
                gfx::FontKind kind, std::string_view placeholder, bool multi_line);

// The item the user chose in this dropdown's list this frame (it may be the selected one).
std::optional<std::size_t> dropdown(WidgetContext& ctx, std::string_view id, const gfx::Rect& rect,
                                    const std::vector<std::string>& items, std::size_t selected);
// Before the page: the open list takes the click and Escape; a click elsewhere unfocuses a field.
void dropdown_popup_input(WidgetContext& ctx);
// After the page: draws the open list above everything.
void draw_dropdown_popup(WidgetContext& ctx);

// The option clicked this frame when it is not the selected one.
std::optional<std::size_t> segmented(WidgetContext& ctx, float x, float y,
                                     const std::vector<std::string>& options, std::size_t selected);
float segmented_width(const std::vector<std::string>& options);

// Wrapped lines of 1.45 x size each; the height drawn.
float draw_paragraph(gfx::Painter& p, bool dark, float x, float y, float max_width, float size,
                     std::string_view text, std::uint32_t light_rrggbb, std::uint32_t dark_rrggbb);
// A 12 px tertiary text with its right edge at x, centred on y; its width.
float text_right(gfx::Painter& p, bool dark, float x, float y, std::string_view text);

}  // namespace talvoro::ui
