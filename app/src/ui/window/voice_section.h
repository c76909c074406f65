#pragma once
// The Settings page's voice commands section, drawn between its first and second cards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/windows.h"
#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

// Draws the section's card from (x, y), `width` wide, and handles its controls; `owner` owns the
// section's questions, `microphones` are the input devices it offers. Returns the card's bottom y;
// the next section starts 12 px below it.
// The status line below the rows, and the download's progress text in it.
std::string voice_status_text();
std::string voice_progress_text(std::uint64_t done, double bytes_per_second);

float draw_voice_section(WidgetContext& ctx, float x, float y, float width,
                         std::optional<os::WindowHandle> owner, const std::vector<std::string>& microphones);

}  // namespace talvoro::ui
