#include "map/engine_settings.h"

#include <algorithm>
#include <chrono>

#include "config/element_source.h"
#include "config/setting_rules.h"

namespace talvoro::map {

namespace {

constexpr auto kKeepInMap = std::chrono::seconds(90);

void mark_stale(Engine& engine, bool drop_vision) {
  std::lock_guard lock(engine.state_lock);
  engine.state.info.reset();
  if (drop_vision) engine.state.vision_cache.reset();
  publish_map_figures_locked(engine);
}

bool bool_or_true(const Settings& settings, const char* key) {
  auto it = settings.find(key);
  return it != settings.end() && it->is_boolean() ? it->get<bool>() : true;
}

}  // namespace

void apply_capture_settings(Engine& engine) {
  Settings settings = load_settings();
  CaptureRates rates = capture_rates(settings);
  engine.ports.set_capture_rate(rates.full, rates.idle);
  if (set_pixel_vision_flags(bool_or_true(settings, "hybrid"), bool_or_true(settings, "detector")))
    mark_stale(engine, true);
}

void set_element_source(Engine& engine, std::string_view name) {
  if (talvoro::set_element_source(name)) mark_stale(engine, true);
}

void keep_window_in_map(Engine& engine, WindowHandle window) {
  if (window == 0) return;
  if (engine.ports.is_blocked_app(engine.ports.window_app_name(window))) return;
  std::lock_guard lock(engine.state_lock);
  engine.state.kept_windows[window] = os::clock().now() + kKeepInMap;
  engine.state.info.reset();
  publish_map_figures_locked(engine);
}

bool window_process_elevated(Engine& engine, WindowHandle window) {
  if (window == 0) return false;
  if (engine.ports.self_elevated()) return false;
  return engine.ports.process_elevated(window);
}

}  // namespace talvoro::map
