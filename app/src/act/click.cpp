// click: an element in the background where that works (a UI Automation job, a posted click),
// else, or for a point, with the real mouse; an item whose background click changed nothing is
// clicked again with the mouse, and its kind is remembered for the application.

#include <mutex>
#include <set>
#include <utility>

#include "act/actions.h"
#include "act/observation.h"
#include "act/road.h"
#include "act/uia_click.h"
#include "base/unicode.h"
#include "config/element_source.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "inputs/effect_checks.h"
#include "inputs/input_guard.h"
#include "inputs/posted_input.h"
#include "inputs/real_input.h"
#include "journal/agent_focus.h"
#include "map/element_snapshot.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "targets/guards.h"
#include "wm/window_info.h"

namespace talvoro::act {

namespace {

using std::chrono::milliseconds;

constexpr const char* kPointWhy = "click by x,y needs the real mouse";
constexpr std::int64_t kMostClicks = 10;

bool is_item_role(std::string_view role) {
  for (std::string_view r : {"tab", "item", "tabitem", "menuitem", "listitem", "treeitem"})
    if (role == r) return true;
  return false;
}

// (application, role) pairs whose background clicks visibly did nothing; kept for the process.
struct MouseOnlyItems {
  std::mutex lock;
  std::set<std::pair<std::string, std::string>> pairs;
};

MouseOnlyItems& mouse_only_items() {
  static MouseOnlyItems& items = *new MouseOnlyItems;
  return items;
}

bool mouse_only(const std::string& app, const std::string& role) {
  MouseOnlyItems& m = mouse_only_items();
  std::lock_guard lock(m.lock);
  return m.pairs.contains({app, role});
}

void remember_mouse_only(const std::string& app, const std::string& role) {
  MouseOnlyItems& m = mouse_only_items();
  std::lock_guard lock(m.lock);
  m.pairs.emplace(app, role);
}

RealInput click_real_input(os::Point p, std::string button, std::uint32_t count) {
  return [p, button = std::move(button), count]() -> std::optional<StepOutcome> {
    if (auto clicked = inputs::real_click(p.x, p.y, button, count); !clicked)
      return StepOutcome::failed(clicked.error().text());
    return std::nullopt;
  };
}

bool element_still_there(Engine& engine, const std::string& id) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return false;
  for (const LiveElement& e : engine.state.info->elements)
    if (e.id == id) return true;
  return false;
}

StepOutcome background_click_attempt(Engine& engine, const LiveElement& element, const std::string& button,
                                     std::uint32_t count) {
  map::set_acted_window(engine, element.window);
  std::string reason = i18n::tr("нужна настоящая мышь");
  bool candidate = element.live_index != map::kNoLiveIndex && element.live && element.source == "uia" &&
                   button == "left" && (count == 1 || count == 2);
  if (candidate) {
    if (vision_only()) {
      reason = i18n::tr("в режиме «Только скриншоты» нет действий Accessibility");
    } else {
      // The blocklist may have changed since the map was read.
      if (is_blocked_window(engine, element.window)) return tools::blocked_application_error();
      StepOutcome answer = run_uia_click_job(engine, element, count);
      if (answer.kind == StepOutcome::Kind::Done) return answer;
      if (answer.kind == StepOutcome::Kind::NeedsFocus) {
        reason = answer.text;
      } else {
        if (answer.text.starts_with("LookupError") || answer.text.starts_with("Aborted")) return answer;
        std::string kind = answer.text.substr(0, answer.text.find(':'));
        os::clock().sleep_for(milliseconds(300));
        map::scan_screen(engine, false, std::nullopt, false);
        if (!element_still_there(engine, element.id))
          return StepOutcome::failed("LookupError: " + element.id +
                                     " disappeared after a failed background click (" + kind +
                                     "); re-read the screen");
        return StepOutcome::needs_focus(i18n::tr("UI Automation отказал ({__name__})", {{"__name__", kind}}));
      }
    }
  }
  os::WindowHandle window(element.window);
  if (button == "left" && count == 1 &&
      engine.ports.window_class(element.window).starts_with("Chrome_WidgetWin") &&
      engine.ports.foreground_top_window() != element.window && !is_blocked_window(engine, element.window)) {
    Result<bool> posted = inputs::post_click(window, (element.rect.left + element.rect.right) >> 1,
                                             (element.rect.top + element.rect.bottom) >> 1);
    if (!posted) return StepOutcome::failed(posted.error().text());
    if (*posted) return StepOutcome::done(i18n::tr("нажато (клик сообщением)"));
  }
  return StepOutcome::needs_focus(reason);
}

}  // namespace

StepOutcome click_action(Engine& engine, const tools::ClickArgs& args) {
  if (auto refused = check_read_only()) return *refused;
  // A bad argument is answered before anything is looked up, focused or brought forward.
  if (auto button = inputs::parse_mouse_button(args.button); !button)
    return StepOutcome::failed(button.error().text());
  auto resolved = resolve_query_target(engine, args.target, args.query, args.wait, {});
  if (!resolved) return resolved.error();
  auto point = target_point(engine, resolved->id, args.x, args.y);
  if (!point) return point.error();
  if (auto corner = inputs::check_not_failsafe_corner(*point); !corner)
    return StepOutcome::failed(corner.error().text());
  // A long run of clicks would hold the user's mouse; ten are more than any double or triple click.
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(args.count, 1, kMostClicks));

  std::optional<LiveElement> element;
  map::WindowHandle window = 0;
  if (resolved->id) {
    auto found = find_element_by_id(engine, *resolved->id);
    if (!found) return found.error();
    element = std::move(*found);
    window = element->window;
  } else {
    window = engine.ports.root_window_at(point->x, point->y);
  }
  std::string why = kPointWhy;
  std::string app = to_lower(engine.ports.window_app_name(window));

  bool background = false;
  if (!element) {
  } else if (element->role == "menuitem" && engine.ports.window_class(window) == "#32768") {
    why = i18n::tr("пункт открытого меню — сразу мышью");
  } else if (is_item_role(element->role) && mouse_only(app, element->role)) {
    why = i18n::tr("это приложение не реагирует на фоновое нажатие — сразу мышью");
  } else {
    background = true;
  }

  std::string label = element ? element->id : "@" + std::to_string(point->x) + "," + std::to_string(point->y);
  std::string what = i18n::tr("клик {v1}", {{"v1", label}});
  std::optional<map::MapComparisonSnapshot> baseline;
  if (element && args.observe) {
    std::lock_guard lock(engine.state_lock);
    baseline = map::map_comparison_snapshot(engine.state);
  }

  RoadRequest request;
  request.observe = args.observe;
  if (background)
    request.background = [&engine, e = *element, button = args.button, count] {
      return background_click_attempt(engine, e, button, count);
    };
  request.real_input = click_real_input(*point, args.button, count);
  request.target = window;
  request.what = what;
  request.why = why;
  auto road = run_action(engine, std::move(request));
  if (!road) return road.error();
  // Where the window's keys go next; a point names no element the agent could be sure of.
  if (element) {
    journal::note_agent_focus(*element);
  } else {
    journal::forget_agent_focus(window);
  }
  std::uint64_t seq_before = road->seq_before;
  std::string note = road->note;

  if (element && args.observe && note.starts_with(i18n::tr("(в фоне")) &&
      inputs::nothing_changed_since(engine, seq_before, *element, *baseline)) {
    const bool item_click = is_item_role(element->role) && count == 1 && args.button == "left";
    // An item that was selected already had nothing to change: no sign the application ignores
    // background clicks.
    std::optional<std::string> already =
        item_click ? inputs::state_already_asked(*element, "click", "") : std::nullopt;
    if (already) {
      note += " — it was already " + *already + ", so nothing changed";
    } else if (item_click && allow_takeover_enabled()) {
      RoadRequest retry;
      retry.observe = true;
      retry.real_input = click_real_input(*point, "left", count);
      retry.target = window;
      retry.what = what;
      retry.why = i18n::tr("в фоне не сработало");
      auto again = run_action(engine, std::move(retry));
      if (!again) return again.error();
      note = again->note;
      remember_mouse_only(app, element->role);
    } else if (std::find(element->states.begin(), element->states.end(), "disabled") !=
               element->states.end()) {
      // A greyed-out button takes no click by any road: the mouse would not help.
      note += " — but nothing changed: it is disabled; it takes clicks once the program enables it";
    } else {
      note += " — but nothing changed on screen; if it did not work, click it by x,y (the real mouse)";
    }
  }

  std::string text = "clicked " + resolved->id.value_or("") + " @" + std::to_string(point->x) + "," +
                     std::to_string(point->y) + " " + note;
  if (count != args.count) text += " (the count is limited to 10 clicks)";
  text = append_observation(engine, text, seq_before, args.observe);
  return StepOutcome::done(prepend_match_description(resolved->description, text));
}

}  // namespace talvoro::act
