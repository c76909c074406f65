#include "tools/screen_tool.h"

#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/outcome.h"
#include "config/switches.h"
#include "map/change_report.h"
#include "map/engine_settings.h"
#include "map/engine_status.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/map_text.h"
#include "map/window_list.h"
#include "os/windows.h"
#include "presence/presence.h"
#include "tools/road.h"
#include "tools/screen_region.h"
#include "tools/screen_view.h"
#include "tools/screen_window.h"
#include "wm/transparency.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kShowMinimisedPause{50};

ToolResult text_result(std::string_view text) {
  ToolResult result;
  result.content.push_back(text_item(text));
  return result;
}

os::WindowHandle os_handle(map::WindowHandle h) {
  return os::WindowHandle(static_cast<std::uintptr_t>(h));
}

// Shows a minimised window behind the others without a flash: transparent while it is restored.
void restore_behind(map::WindowHandle window) {
  wm::ScopedTransparency invisible(os_handle(window));
  wm::send_to_bottom(os_handle(window));
  os::clock().sleep_for(kShowMinimisedPause);
}

}  // namespace

std::size_t element_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultElementLimit;
  if (*limit < 2) return 1;
  return static_cast<std::size_t>(*limit);
}

CallOutcome handle_screen(map::Engine& engine, const ScreenArgs& args) {
  if (is_paused()) return outcome_to_result("screen", pause_refusal());
  map::note_agent_activity(engine);
  ScreenTask task{args.since,  args.limit, std::nullopt,   args.filter, args.query,
                  args.window, args.scope, Json::object(), args.ocr};
  if (args.region) {
    task.region = parse_region(*args.region);
    if (!task.region) return JsonRpcError{-32602, std::string(kBadRegionMessage)};
  }
  task.presence_arguments["since"] = args.since ? Json(*args.since) : Json(nullptr);
  task.presence_arguments["query"] = args.query ? Json(*args.query) : Json(nullptr);
  auto done = run_task([&] { return run_screen_blocking(engine, task); });
  if (auto* error = std::get_if<JsonRpcError>(&done)) return *error;
  auto& text = std::get<0>(done);
  if (!text) return tool_error_result("screen", "LookupError", text.error());
  return text_result(*text);
}

tl::expected<std::string, std::string> run_screen_blocking(map::Engine& engine, const ScreenTask& task) {
  presence::ScopedToolCall call("screen", task.presence_arguments);
  const std::string filter = task.filter.value_or("all");
  const bool all_windows = task.scope && *task.scope == "all";
  const std::size_t limit = element_limit(task.limit);
  bool forced = all_windows;

  std::optional<std::string> window_filter;
  std::string note;
  if (task.window) {
    std::vector<map::ListedWindow> matches = map::find_windows_by_name(engine, *task.window);
    if (matches.empty()) return tl::unexpected(window_not_found_text(*task.window));
    const map::ListedWindow& first = matches.front();
    bool blocked = engine.ports.is_blocked_app(first.exe);
    if (first.minimized && !blocked) restore_behind(first.handle);
    if (!(first.minimized && blocked) && os_handle(first.handle) != wm::foreground_top_window()) {
      map::keep_window_in_map(engine, first.handle);
      forced = true;
    }
    window_filter = first.id;
    note = same_name_note(matches);
  }

  map::wait_screen_settled(engine);
  map::refresh_map_if_stale(engine, all_windows, forced, task.ocr);

  ScreenView view = choose_screen_view({.since = task.since,
                                        .has_query = task.query.has_value(),
                                        .has_window = task.window.has_value(),
                                        .has_region = task.region.has_value(),
                                        .all_windows = all_windows});
  if (view == ScreenView::Changes) {
    std::optional<std::string> report;
    auto since = static_cast<std::uint64_t>(*task.since);
    if (!task.window) {
      report = map::diff_since_seq(engine, since, false, std::nullopt);
    } else if (auto again = map::find_windows_by_name(engine, *task.window); !again.empty()) {
      report = map::diff_since_seq(engine, since, false, again.front().handle);
    }
    if (report) return *report;
    view = ScreenView::FilteredMap;
  }
  if (view == ScreenView::FilteredMap) {
    return map::render_screen_map(engine, filter, task.query, window_filter, task.region, limit) + note;
  }
  return screen_overview(engine, filter, limit);
}

std::string screen_overview(map::Engine& engine, const std::string& filter, std::size_t limit) {
  map::WindowHandle acted = map::acted_window(engine);
  auto [width, height] = engine.ports.screen_size();
  std::lock_guard lock(engine.state_lock);
  const map::EngineState& state = engine.state;
  if (!state.info) return "";
  const map::MapInfo& info = *state.info;
  std::unordered_map<map::WindowHandle, std::size_t> counts;
  for (const map::LiveElement& e : info.elements) ++counts[e.window];
  std::unordered_set<map::WindowHandle> kept;
  for (const auto& [window, deadline] : state.kept_windows) kept.insert(window);
  OverviewScene scene{
      .header = map::map_header_line(engine, ""),
      .seen_windows = info.windows,
      .element_counts = counts,
      .read_windows = info.read_windows,
      .kept = kept,
      .map_windows = state.map.windows,
      .map_elements = state.map.elements->list(),
      .foreground = info.fg,
      .acted = acted,
      .screen_width = width,
      .screen_height = height,
      .owner_of =
          [](map::WindowHandle w) {
            return static_cast<map::WindowHandle>(os::window_owner(os_handle(w)).value);
          },
  };
  return render_overview(scene, filter, limit);
}

CallOutcome handle_windows(map::Engine& engine) {
  if (is_paused()) return outcome_to_result("windows", pause_refusal());
  map::note_agent_activity(engine);
  auto done = run_task([&] { return run_windows_blocking(engine); });
  // A fault must not pass for an empty desktop: it ends the call as an internal error.
  if (auto* error = std::get_if<JsonRpcError>(&done)) return *error;
  return text_result(std::get<std::string>(done));
}

std::string run_windows_blocking(map::Engine& engine) {
  presence::ScopedToolCall call("windows", Json::object());
  std::string text;
  for (const map::ListedWindow& w : map::list_top_windows(engine)) {
    if (!text.empty()) text += "\n";
    text += map::format_window_line(w);
  }
  return text;
}

namespace {

CallOutcome status_result(map::Engine& engine) {
  // A malformed byte in a reported text must not end the call.
  return text_result(map::engine_status_json(engine).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

CallOutcome handle_status(map::Engine& engine) {
  map::note_agent_activity(engine);
  return status_result(engine);
}

InlineStep handle_status_inline(map::Engine& engine) {
  std::optional<map::FreshFrameWait> wait = map::note_agent_activity_now(engine);
  if (!wait) return status_result(engine);
  return PoolWork([&engine, w = *wait] {
    map::wait_for_fresh_frame(engine, w);
    return status_result(engine);
  });
}

}  // namespace talvoro::tools
