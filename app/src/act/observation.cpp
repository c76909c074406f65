#include "act/observation.h"

#include "map/change_report.h"
#include "map/map_header.h"
#include "wm/window_info.h"

namespace talvoro::act {

std::string append_observation(map::Engine& engine, std::string_view text, std::uint64_t seq, bool observe) {
  if (!observe) return std::string(text);
  std::optional<std::string> report = map::diff_since_seq(engine, seq, true, std::nullopt);
  if (!report || report->empty())
    report = map::render_screen_map(engine, "all", std::nullopt, std::nullopt, std::nullopt, 150);
  return std::string(text) + "\n" + *report;
}

std::string into_window(map::Engine& engine, map::WindowHandle window) {
  if (window == 0) return "";
  std::string id = map::window_id_locked(engine, window);
  return " into " + id + " \"" + wm::window_title(os::WindowHandle(window)) + "\"";
}

std::string prepend_match_description(std::string_view description, std::string_view text) {
  if (description.empty()) return std::string(text);
  return std::string(description) + "\n" + std::string(text);
}

}  // namespace talvoro::act
