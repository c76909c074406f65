// menu: open one menu level after the other by clicking the item each level names.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "act/actions.h"
#include "act/keys.h"
#include "base/quoting.h"
#include "base/utf.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "inputs/menu_labels.h"
#include "map/change_report.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "read/region_text.h"
#include "read/wait_tool.h"
#include "targets/guards.h"
#include "targets/target.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::act {

namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using Seconds = std::chrono::duration<double>;

constexpr double kLongestLevelWait = 30.0;
constexpr double kLongestChangeSlice = 0.5;
constexpr std::size_t kItemListLimit = 400;
constexpr const char* kFrontNote = " (window brought to the front: menus open only there)";

struct Candidate {
  LiveElement element;
  std::string key;  // the name's comparison form
};

std::vector<Candidate> menu_items(Engine& engine) {
  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  std::vector<LiveElement> copies;
  {
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info)
      for (const LiveElement& e : engine.state.info->elements)
        if (e.role == "menuitem" && !e.name.empty()) copies.push_back(e);
  }
  std::vector<Candidate> out;
  out.reserve(copies.size());
  for (LiveElement& e : copies) {
    std::string key = inputs::menu_label_key(e.name);
    out.push_back({std::move(e), std::move(key)});
  }
  return out;
}

// Exact matches anywhere win over matches by prefix.
std::vector<const Candidate*> matches_of(const std::vector<Candidate>& items, const std::string& key) {
  std::vector<const Candidate*> out;
  for (const Candidate& c : items)
    if (c.key == key) out.push_back(&c);
  if (!out.empty()) return out;
  for (const Candidate& c : items)
    if (c.key.starts_with(key)) out.push_back(&c);
  return out;
}

// Level 1 prefers the chosen window; later levels prefer what came with the last click.
bool preferred(const Candidate& c, bool first_level, map::WindowHandle chosen,
               const std::unordered_set<std::string>& previous) {
  if (first_level && chosen != 0) return c.element.window == chosen;
  if (!first_level && !previous.empty()) return !previous.contains(c.element.id);
  return true;
}

std::string item_list(const std::vector<Candidate>& items, bool first_level, map::WindowHandle chosen,
                      const std::unordered_set<std::string>& previous) {
  std::vector<std::string> names;
  std::string out;
  for (const Candidate& c : items) {
    if (first_level && chosen != 0 ? c.element.window != chosen
                                   : !previous.empty() && previous.contains(c.element.id))
      continue;
    std::string label = inputs::menu_label_text(c.element.name);
    if (std::find(names.begin(), names.end(), label) != names.end()) continue;
    if (!out.empty()) out += ", ";
    out += "\"" + label + "\"";
    names.push_back(std::move(label));
  }
  if (out.empty()) return "none";
  return std::string(utf8_prefix(out, kItemListLimit));
}

std::string joined(const std::vector<std::string>& opened) {
  std::string out;
  for (const std::string& o : opened) {
    if (!out.empty()) out += " > ";
    out += o;
  }
  return out;
}

std::unordered_set<std::string> current_ids(Engine& engine) {
  std::unordered_set<std::string> ids;
  std::lock_guard lock(engine.state_lock);
  if (engine.state.info)
    for (const LiveElement& e : engine.state.info->elements) ids.insert(e.id);
  return ids;
}

// "w2 \"Chat\"": the window's map id and title.
std::string window_label(Engine& engine, map::WindowHandle window) {
  return map::window_id_locked(engine, window) + " \"" + wm::window_title(os::WindowHandle(window)) + "\"";
}

// Whether the click's first report line names the mouse and not the background.
bool clicked_by_mouse(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.find(i18n::tr("в фоне:")) == std::string_view::npos &&
         line.find(i18n::tr("мышь")) != std::string_view::npos;
}

}  // namespace

StepOutcome menu_action(Engine& engine, const std::string& path, const std::optional<std::string>& window,
                        double wait) {
  if (auto refused = check_read_only()) return *refused;
  std::vector<std::string> levels = inputs::split_menu_path(path);
  if (levels.empty()) return StepOutcome::failed("ValueError: path is empty; e.g. 'File > Save As...'");
  // A level waits between no time at all and half a minute.
  double level_wait = std::isnan(wait) ? 0.0 : std::clamp(wait, 0.0, kLongestLevelWait);

  map::WindowHandle chosen = 0;
  if (window) {
    auto found = find_window_arg(engine, *window);
    if (!found) return found.error();
    chosen = found->handle;
  } else {
    chosen = engine.ports.foreground_top_window();
  }
  if (is_blocked_window(engine, chosen)) return tools::blocked_application_error();

  std::string front_note;
  map::WindowHandle front = engine.ports.foreground_top_window();
  // Nothing is brought over a game in front, nor while the user stops the agent.
  if (auto allowed = inputs::check_input_allowed(); !allowed)
    return StepOutcome::failed(allowed.error().text());
  if (auto own = inputs::check_not_own_window(os::WindowHandle(chosen)); !own)
    return StepOutcome::failed(own.error().text());
  if (front != chosen) {
    // Menus open only in the window in front.
    wm::bring_to_front(os::WindowHandle(chosen));
    map::scan_screen(engine, false, std::nullopt, false);
    front_note = kFrontNote;
  }
  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  std::uint64_t start_seq = 0;
  {
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info) start_seq = engine.state.info->seq;
  }

  std::vector<std::string> opened;
  std::unordered_set<std::string> previous;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const bool first_level = level == 0;
    const std::string key = inputs::menu_label_key(levels[level]);
    os::SteadyTime deadline = os::clock().now() + duration_cast<nanoseconds>(Seconds(level_wait));
    std::vector<Candidate> items;
    const Candidate* pick = nullptr;
    for (;;) {
      items = menu_items(engine);
      std::vector<const Candidate*> matches = matches_of(items, key);
      if (!matches.empty()) {
        auto it = std::find_if(matches.begin(), matches.end(), [&](const Candidate* c) {
          return preferred(*c, first_level, chosen, previous);
        });
        pick = it != matches.end() ? *it : matches.front();
        break;
      }
      os::SteadyTime now = os::clock().now();
      if (now >= deadline) break;
      read::wait_for_text(engine, std::nullopt,
                          std::min(Seconds(deadline - now).count(), kLongestChangeSlice), false,
                          std::nullopt);
    }

    if (!pick) {
      std::string message =
          "menu item " + read::py_repr(echo_cut(levels[level])) +
          " not found; menu items on screen: " + item_list(items, first_level, chosen, previous);
      for (std::size_t i = 0; i < opened.size(); ++i)
        (void)press_escape(engine, engine.ports.foreground_top_window(), i18n::tr("закрыть открытые меню"));
      if (!opened.empty()) message += " (opened so far: " + joined(opened) + ")";
      return failed_with_kind("ToolError", message);
    }

    LiveElement item = pick->element;
    previous = current_ids(engine);
    map::note_agent_activity(engine);
    tools::ClickArgs click;
    click.target = item.id;
    StepOutcome clicked = click_action(engine, click);
    if (clicked.kind != StepOutcome::Kind::Done) return clicked;
    std::string entry = inputs::menu_label_text(item.name) + " (" + item.id + ")";
    if (clicked_by_mouse(clicked.text)) entry += " by mouse";
    // The window named has no such item: the one clicked belongs to another window.
    if (first_level && chosen != 0 && item.window != chosen)
      entry += " (no " + read::py_repr(levels[level]) + " in " + window_label(engine, chosen) +
               ": used the one of " + window_label(engine, item.window) + ")";
    opened.push_back(std::move(entry));
  }

  std::optional<std::string> report = map::diff_since_seq(engine, start_seq, true, std::nullopt);
  if (!report || report->empty()) {
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    report = map::render_screen_map(engine, "all", std::nullopt, std::nullopt, std::nullopt, 120);
  }
  return StepOutcome::done("menu: " + joined(opened) + front_note + "\n" + *report);
}

}  // namespace talvoro::act
