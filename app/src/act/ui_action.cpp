// ui_action: a UI Automation pattern on an element with no mouse; when it visibly did nothing to an
// item a real click would work on, the item is clicked with the real mouse.

#include <mutex>

#include "act/actions.h"
#include "act/observation.h"
#include "act/pattern.h"
#include "act/road.h"
#include "config/element_source.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "inputs/effect_checks.h"
#include "inputs/real_input.h"
#include "map/element_snapshot.h"
#include "map/freshness.h"
#include "targets/guards.h"

namespace talvoro::act {

namespace {

bool examined(std::string_view action) {
  for (std::string_view a : {"set_value", "invoke", "toggle", "expand", "select", "collapse"})
    if (action == a) return true;
  return false;
}

bool is_item_role(std::string_view role) {
  for (std::string_view r : {"tab", "item", "tabitem", "menuitem", "listitem", "treeitem"})
    if (role == r) return true;
  return false;
}

}  // namespace

StepOutcome ui_action_action(Engine& engine, const tools::UiActionArgs& args) {
  if (auto refused = check_read_only()) return *refused;
  if (vision_only())
    return StepOutcome::failed(
        "RuntimeError: ui_action is unavailable in screenshot-only mode; use click / type_text");
  auto resolved = resolve_query_target(engine, args.target, args.query, args.wait, {});
  if (!resolved) return resolved.error();
  if (!resolved->id) return StepOutcome::failed("ValueError: give target (element id) or query (its text)");
  auto element = find_element_by_id(engine, *resolved->id);
  if (!element) return element.error();
  if (is_blocked_window(engine, element->window)) return tools::blocked_application_error();
  auto point = target_point(engine, resolved->id, std::nullopt, std::nullopt);
  if (!point) return point.error();
  map::MapComparisonSnapshot before;
  if (args.observe) {
    std::lock_guard lock(engine.state_lock);
    before = map::map_comparison_snapshot(engine.state);
  }

  auto done = pattern_action_background(engine, *element, args.action, args.value.value_or(""), args.observe);
  if (!done) return needs_focus_error(done.error());
  std::string text = done->text;
  if (args.observe && examined(args.action) &&
      inputs::nothing_changed_since(engine, done->seq_before, *element, before)) {
    const bool click_fallback =
        args.action == "collapse" || args.action == "expand" || args.action == "select";
    std::optional<std::string> already =
        inputs::state_already_asked(*element, args.action, args.value.value_or(""));
    if (already) {
      text += " -- it was already " + *already + ", so nothing changed";
    } else if (element->role == "menuitem" && element->window != engine.ports.foreground_top_window()) {
      text +=
          " -- but nothing changed: this window is not in front and its menu ignores UI Automation; use "
          "menu(path=\"...\") instead (it brings the window forward)";
    } else if (click_fallback && is_item_role(element->role) && allow_takeover_enabled()) {
      RoadRequest request;
      request.observe = true;
      request.real_input = [p = *point]() -> std::optional<StepOutcome> {
        if (auto clicked = inputs::real_click(p.x, p.y, "left", 1); !clicked)
          return StepOutcome::failed(clicked.error().text());
        return std::nullopt;
      };
      request.target = element->window;
      request.what = i18n::tr("клик {v1}", {{"v1", element->id}});
      request.why = i18n::tr("{action} через UI Automation не сработал", {{"action", args.action}});
      auto road = run_action(engine, std::move(request));
      if (!road) return road.error();
      text += " -- nothing changed, so clicked it with the mouse " + road->note;
    } else {
      text +=
          " -- but nothing changed on screen; the app may ignore UI Automation here: try click (it falls "
          "back to "
          "the real mouse)";
    }
  }
  text = append_observation(engine, element->id + ": " + text, done->seq_before, args.observe);
  return StepOutcome::done(prepend_match_description(resolved->description, text));
}

}  // namespace talvoro::act
