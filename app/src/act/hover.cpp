// move_mouse: the real cursor over an element or a point, with no window brought forward.

#include "act/actions.h"
#include "act/observation.h"
#include "act/road.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "targets/guards.h"

namespace talvoro::act {

StepOutcome hover_action(Engine& engine, const tools::MoveMouseArgs& args) {
  if (auto refused = check_read_only()) return *refused;
  auto resolved = resolve_query_target(engine, args.target, args.query, args.wait, {});
  if (!resolved) return resolved.error();
  auto point = target_point(engine, resolved->id, args.x, args.y);
  if (!point) return point.error();
  if (auto corner = inputs::check_not_failsafe_corner(*point); !corner)
    return StepOutcome::failed(corner.error().text());
  map::WindowHandle window = 0;
  if (resolved->id) {
    auto element = find_element_by_id(engine, *resolved->id);
    if (!element) return element.error();
    window = element->window;
  } else {
    window = engine.ports.root_window_at(point->x, point->y);
  }
  os::Point at = *point;
  RoadRequest request;
  request.observe = args.observe;
  request.real_input = [at]() -> std::optional<StepOutcome> {
    if (auto moved = inputs::move_cursor_guarded(at.x, at.y); !moved)
      return StepOutcome::failed(moved.error().text());
    return std::nullopt;
  };
  request.target = window;
  request.what = i18n::tr("наведение мыши");
  request.why = "hovering needs the real mouse";
  request.bring_forward = false;
  auto road = run_action(engine, std::move(request));
  if (!road) return road.error();
  std::string text = "mouse @" + std::to_string(at.x) + "," + std::to_string(at.y);
  text = append_observation(engine, text, road->seq_before, args.observe);
  return StepOutcome::done(prepend_match_description(resolved->description, text));
}

}  // namespace talvoro::act
