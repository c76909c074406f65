#pragma once
// The answer panel as the live tests see it: the program's own windows on the stand-in desktop and
// show_answer run as the agent runs it.

#include <optional>
#include <string>

#include "base/utf.h"
#include "catalogue/json_input.h"
#include "i18n/tr.h"
#include "map/engine_state.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "steps/executor.h"

namespace talvoro::live {

// A visible window of this program with that title and a picture on it.
inline std::optional<os::sim::SimWindow> own_window(const std::string& title) {
  for (os::WindowHandle h : os::sim::desktop().z_order()) {
    auto w = os::sim::desktop().window(h);
    if (w && w->own && w->visible && w->title == utf8_to_utf16(title) && w->layered_picture) return w;
  }
  return std::nullopt;
}

inline std::optional<os::sim::SimWindow> answer_panel_window() {
  return own_window(i18n::tr("Talvoro: ответ ИИ"));
}

inline std::optional<os::sim::SimWindow> panel_cursor_window() {
  return own_window(i18n::tr("Talvoro: курсор"));
}

// The result text of a show_answer call, "error " before a failure.
inline std::string show_answer_step(const std::string& arguments) {
  tools::StepOutcome o =
      steps::execute_step(map::engine(), "show_answer", tools::parse_json(arguments).value());
  return (o.kind == tools::StepOutcome::Kind::Done ? "" : "error ") + o.text;
}

// A turn of the wheel fed as device input; 120 a notch, negative towards the user.
inline void feed_wheel(os::Point at, std::int16_t delta) {
  os::sim::feed_mouse(os::hook_message::kMouseWheel, at, false,
                      static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16);
}

}  // namespace talvoro::live
