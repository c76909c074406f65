#include "targets/guards.h"

#include "config/switches.h"

namespace talvoro::act {

std::optional<StepOutcome> check_read_only() {
  if (!is_read_only()) return std::nullopt;
  return failed_with_kind("PermissionError", "talvoro is running read-only (TALVORO_READONLY=1)");
}

bool is_blocked_window(map::Engine& engine, map::WindowHandle window) {
  return engine.ports.is_blocked_app(engine.ports.window_app_name(window));
}

StepOutcome failed_with_kind(std::string_view kind, std::string_view message) {
  return StepOutcome::failed(std::string(kind) + ": " + std::string(message));
}

StepOutcome needs_focus_error(const StepOutcome& failure) {
  if (failure.kind == StepOutcome::Kind::NeedsFocus)
    return StepOutcome::failed("NeedsFocus: " + failure.text);
  return failure;
}

StepOutcome input_error_outcome(const Error& error) {
  if (error.kind == ErrorKind::NeedsFocus) return StepOutcome::needs_focus(error.message);
  return StepOutcome::failed(error.text());
}

}  // namespace talvoro::act
