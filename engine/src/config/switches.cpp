/*
 * Combines environment variables, stored settings and in-memory flags into the engine's switches.
 * Settings-backed answers read the file on each call, while pause and the active source live only
 * in memory.
 */
#include "config/switches.h"

#include <atomic>

#include "config/element_source.h"
#include "config/presence_switch.h"
#include "config/setting_values.h"
#include "os/env.h"

namespace talvoro {

namespace {
std::atomic<bool> pause_flag{false};
}

bool is_read_only() {
  // The variable can only switch read-only on; "0" still leaves the decision to the setting.
  if (os::env_var("TALVORO_READONLY") == "1") return true;
  return setting_bool(load_settings(), "readonly", false);
}

bool allow_takeover_enabled() {
  return setting_bool(load_settings(), "allow_takeover", true);
}

bool render_demo_enabled() {
  return os::env_var("TALVORO_RENDER_DEMO") == "1";
}

void set_paused(bool paused) {
  if (!paused) {
    // Runs while the emergency stop and the pause flag are still set, so the callback sees the
    // stopped state.
    resume_stopped_agent();
    set_emergency_stop(false);
  }
  pause_flag.store(paused);
}

bool is_paused() {
  return pause_flag.load();
}

void set_pause_flag(bool paused) {
  pause_flag.store(paused);
}

void set_source(std::string_view name) {
  // A failed save is dropped, and the running source switches all the same.
  set_setting("source", std::string(name));
  set_element_source(name);
}

std::string source_mode_name() {
  return vision_only() ? "vision" : "uia";
}

std::string configured_source(const Settings& settings) {
  std::optional<std::string> env = os::env_var("TALVORO_SOURCE");
  // Other text in the variable is ignored, whereas the setting below is returned unchecked.
  if (env == "vision" || env == "uia") return *env;
  return setting_str(settings, "source", "uia");
}

}  // namespace talvoro
