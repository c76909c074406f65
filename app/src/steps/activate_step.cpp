// activate_window: bring a window to the front and report what changed.

#include <chrono>

#include "act/observation.h"
#include "act/settle.h"
#include "catalogue/args_apps.h"
#include "catalogue/step_args.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "map/freshness.h"
#include "steps/executor.h"
#include "targets/guards.h"
#include "targets/target.h"
#include "wm/z_order.h"

namespace talvoro::steps {

using tools::StepOutcome;

StepOutcome activate_window_step(map::Engine& engine, const nlohmann::ordered_json& arguments) {
  auto args = tools::parse_step_args<tools::ActivateArgs>("activate_window", arguments);
  if (!args) return args.error();
  if (auto refused = act::check_read_only()) return *refused;
  auto window = act::find_window_arg(engine, args->window);
  if (!window) return window.error();
  if (act::is_blocked_window(engine, window->handle)) return tools::blocked_application_error();
  // Nothing is brought over a game in front, nor while the user stops the agent.
  if (auto allowed = inputs::check_input_allowed(); !allowed)
    return StepOutcome::failed(allowed.error().text());
  if (auto own = inputs::check_not_own_window(os::WindowHandle(window->handle)); !own)
    return StepOutcome::failed(own.error().text());

  act::InputBaseline base = act::input_baseline(engine, args->observe);
  std::uint64_t change_seq = engine.ports.current_change_seq();
  engine.ports.keep_capture_active();
  if (!wm::bring_to_front(os::WindowHandle(window->handle)))
    return act::failed_with_kind(
        "ToolError", i18n::tr("Окно не вышло на передний план: {title}", {{"title", window->title}}));
  // Keys and text without a target go where the agent last brought a window.
  map::set_acted_window(engine, window->handle);
  if (args->observe) {
    act::settle_and_rescan(engine, change_seq, base.still_timeout);
  } else {
    act::mark_pending(engine, change_seq);
  }
  std::string text = "activated " + window->id + " \"" + window->title + "\"";
  return StepOutcome::done(act::append_observation(engine, text, base.seq_before, args->observe));
}

}  // namespace talvoro::steps
