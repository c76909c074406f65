#pragma once
// The body of the Settings page, drawn inside its scrolling area.

#include <optional>
#include <string>
#include <vector>

#include "os/windows.h"
#include "shell/settings_snapshot.h"
#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

// The three cards and the voice section between the first and the second, 14 px inside the content
// rectangle; `owner` owns the questions. The height from the rectangle's top to 8 px below the last
// card.
float draw_settings_sections(SettingsForm& form, std::optional<os::WindowHandle> owner,
                             const std::vector<std::string>& microphones, WidgetContext& ctx,
                             const gfx::Rect& content);

}  // namespace talvoro::ui
