#include "ui/window/voice_section.h"

namespace talvoro::ui {

// Voice commands bring their own card; until then the section takes no room.
float draw_voice_section(WidgetContext&, float, float y, float, std::optional<os::WindowHandle>,
                         const std::vector<std::string>&) {
  return y;
}

}  // namespace talvoro::ui
