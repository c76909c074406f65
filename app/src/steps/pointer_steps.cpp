// scroll and drag: the point and window resolved here, the wheel and the drag by the real mouse.

#include <algorithm>
#include <limits>

#include "act/drag_scroll.h"
#include "act/observation.h"
#include "act/road.h"
#include "catalogue/args_pointer.h"
#include "catalogue/step_args.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "inputs/real_input.h"
#include "steps/executor.h"
#include "targets/guards.h"
#include "targets/target.h"

namespace talvoro::steps {

using tools::StepOutcome;

namespace {

constexpr std::int64_t kMostNotches = 100;

}  // namespace

StepOutcome scroll_step(map::Engine& engine, const nlohmann::ordered_json& arguments) {
  auto args = tools::parse_step_args<tools::ScrollArgs>("scroll", arguments);
  if (!args) return args.error();
  if (auto refused = act::check_read_only()) return *refused;
  auto resolved = act::resolve_query_target(engine, args->target, args->query, args->wait, {});
  if (!resolved) return resolved.error();
  std::optional<os::Point> point;
  map::WindowHandle window = 0;
  if (resolved->id) {
    auto p = act::target_point(engine, resolved->id, std::nullopt, std::nullopt);
    if (!p) return p.error();
    auto element = act::find_element_by_id(engine, *resolved->id);
    if (!element) return element.error();
    point = *p;
    window = element->window;
  } else if (args->x && args->y) {
    auto p = act::target_point(engine, std::nullopt, args->x, args->y);
    if (!p) return p.error();
    point = *p;
    window = engine.ports.root_window_at(point->x, point->y);
  }
  if (point)
    if (auto corner = inputs::check_not_failsafe_corner(*point); !corner)
      return StepOutcome::failed(corner.error().text());
  // One call turns the wheel at most 100 notches (under a second), so that it cannot hold the
  // user's mouse for long.
  const auto amount =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(args->amount, -kMostNotches, kMostNotches));
  act::RoadRequest request;
  request.observe = args->observe;
  request.real_input = [amount, point, horizontal = args->horizontal] {
    return act::scroll_real_input(amount, point, horizontal);
  };
  request.target = window;
  request.what = i18n::tr("прокрутка {amount}", {{"amount", std::to_string(amount)}});
  request.why = "scrolling needs the real mouse wheel";
  auto road = act::run_action(engine, std::move(request));
  if (!road) return road.error();
  std::string done = "scrolled " + std::to_string(amount);
  if (amount != args->amount) done += " (the amount is limited to 100 notches)";
  std::string text = act::append_observation(engine, done, road->seq_before, args->observe);
  return StepOutcome::done(act::prepend_match_description(resolved->description, text));
}

StepOutcome drag_step(map::Engine& engine, const nlohmann::ordered_json& arguments) {
  auto args = tools::parse_step_args<tools::DragArgs>("drag", arguments);
  if (!args) return args.error();
  if (auto refused = act::check_read_only()) return *refused;
  if (auto button = inputs::parse_mouse_button(args->button); !button)
    return StepOutcome::failed(button.error().text());
  auto from = act::target_point(engine, args->from_target, args->x1, args->y1);
  if (!from) return from.error();
  auto to = act::target_point(engine, args->to_target, args->x2, args->y2);
  if (!to) return to.error();
  // The drop leaves the cursor where it ends.
  if (auto corner = inputs::check_not_failsafe_corner(*to); !corner)
    return StepOutcome::failed(corner.error().text());
  map::WindowHandle window = 0;
  if (args->from_target) {
    auto element = act::find_element_by_id(engine, *args->from_target);
    if (!element) return element.error();
    window = element->window;
  } else {
    window = engine.ports.root_window_at(from->x, from->y);
  }
  act::RoadRequest request;
  request.observe = args->observe;
  request.real_input = [button = args->button, a = *from, b = *to] {
    return act::drag_real_input(button, a, b);
  };
  request.target = window;
  request.what = i18n::tr("перетаскивание");
  request.why = "dragging needs the real mouse";
  auto road = act::run_action(engine, std::move(request));
  if (!road) return road.error();
  auto point = [](os::Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; };
  std::string text = "dragged " + point(*from) + " -> " + point(*to);
  return StepOutcome::done(act::append_observation(engine, text, road->seq_before, args->observe));
}

}  // namespace talvoro::steps
