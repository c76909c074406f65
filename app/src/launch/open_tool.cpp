#include "launch/open_tool.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "inputs/input_guard.h"
#include "launch/installed_programs.h"
#include "launch/launch_helpers.h"
#include "launch/open_target.h"
#include "launch/starting.h"
#include "map/engine_settings.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "os/clock.h"
#include "os/shell.h"
#include "os/windows.h"
#include "read/region_text.h"
#include "targets/guards.h"

namespace talvoro::launch {

namespace {

using namespace std::chrono_literals;
using map::WindowHandle;
using tools::StepOutcome;

constexpr double kSettleSearchSeconds = 8.0;
constexpr double kSecondSearchSeconds = 5.0;
constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kFrontTitleChars = 50;
constexpr std::size_t kMapElements = 80;

std::string program_of(map::Engine& engine, WindowHandle w) {
  return to_lower(engine.ports.window_app_name(w));
}

bool acceptable(map::Engine& engine, WindowHandle w, const std::string& exe) {
  if (engine.ports.is_minimized(w)) return false;
  if (engine.ports.window_title(w).empty()) return false;
  if (os::window_thread_process_id(os::WindowHandle(w)).process_id == os::current_process_id()) return false;
  if (is_overlay_like(w)) return false;
  return exe.empty() || program_of(engine, w) == exe;
}

std::size_t elements_of(map::Engine& engine, WindowHandle w) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return 0;
  return static_cast<std::size_t>(std::count_if(engine.state.info->elements.begin(),
                                                engine.state.info->elements.end(),
                                                [w](const map::LiveElement& e) { return e.window == w; }));
}

std::string window_id(map::Engine& engine, WindowHandle w) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return "";
  for (const map::WindowRecord& r : engine.state.map.windows)
    if (r.handle == w) return r.id;
  return "";
}

std::string front_note(map::Engine& engine, WindowHandle front) {
  std::string shown =
      front != 0 && engine.ports.is_blocked_app(engine.ports.window_app_name(front))
          ? std::string("another window")
          : "\"" +
                first_chars(front != 0 ? engine.ports.window_title(front) : std::string(), kFrontTitleChars) +
                "\"";
  return " (Windows kept " + shown +
         " in front: the window is behind it; act on it by id / query as usual, or activate_window to bring "
         "it forward)";
}

// The item Explorer shows selected: the last part of the path, trailing separators aside.
std::string revealed_item(std::string target) {
  while (!target.empty() && (target.back() == '\\' || target.back() == '/')) target.pop_back();
  return file_name_part(target);
}

}  // namespace

StepOutcome open_tool(map::Engine& engine, const tools::OpenArgs& args) {
  if (auto refused = act::check_read_only()) return *refused;
  // A program started in front comes over the window there, which a blocked game's anti-cheat
  // service watches: refused as any input is. One started behind leaves the front alone.
  Result<void> allowed = args.background ? inputs::check_not_stopped() : inputs::check_input_allowed();
  if (!allowed) return StepOutcome::failed(allowed.error().text());
  std::vector<WindowHandle> listed = engine.ports.top_windows();
  const std::unordered_set<WindowHandle> before(listed.begin(), listed.end());
  const WindowHandle previous = engine.ports.foreground_top_window();
  // With nothing in front, the window on top may be given the focus without coming forward.
  WindowHandle top_at_start = 0;
  if (previous == 0) {
    auto top =
        std::find_if(listed.begin(), listed.end(), [&](WindowHandle w) { return acceptable(engine, w, ""); });
    if (top != listed.end()) top_at_start = *top;
  }

  auto opened = open_target(args.target, args.reveal, args.app, starts_with_shell_rights(), !args.background);
  if (!opened) return StepOutcome::failed(opened.error());

  // The window search.
  const double wait = std::clamp(args.wait, 1.0, 60.0);
  const auto pause = args.background ? 10ms : 100ms;
  const os::SteadyTime deadline = os::clock().now() + std::chrono::duration_cast<os::SteadyTime::duration>(
                                                          std::chrono::duration<double>(wait));
  WindowHandle chosen = 0;
  while (chosen == 0 && os::clock().now() < deadline) {
    os::clock().sleep_for(pause);
    WindowHandle front = engine.ports.foreground_top_window();
    std::vector<WindowHandle> candidates;
    for (WindowHandle w : engine.ports.top_windows())
      if (!before.contains(w) && !engine.ports.window_title(w).empty()) candidates.push_back(w);
    // A program that hands the request to its running copy brings that copy's window forward. A
    // window that was there comes after every new one, and only when it came to the front after
    // the start: one that merely got the focus is no sign of the start.
    if (!opened->exe.empty() && front != 0 && front != previous && front != top_at_start &&
        before.contains(front))
      candidates.push_back(front);
    for (WindowHandle w : candidates) {
      if (!acceptable(engine, w, opened->exe)) continue;
      chosen = w;
      break;
    }
  }
  if (chosen == 0)
    return StepOutcome::done(
        fmt::format("opened {} {}, but no new window showed up within {:.0f} s (it may still be loading, or "
                    "it opened in a window "
                    "that was already there); read the screen with `screen`",
                    opened->kind, read::py_repr(opened->target), wait));

  if (engine.ports.is_blocked_app(engine.ports.window_app_name(chosen)))
    return StepOutcome::failed("PermissionError: blocked application");

  // A window that took the front over a blocked application is named as such: the user's game
  // got its place back, and the answer says so.
  bool took_front = false;
  if (args.background) {
    took_front = engine.ports.foreground_top_window() == chosen;
    keep_window_behind(engine, previous, chosen);
    const os::SteadyTime watch_until = os::clock().now() + 800ms;
    while (os::clock().now() < watch_until) {
      os::clock().sleep_for(20ms);
      if (engine.ports.foreground_top_window() != chosen) continue;
      took_front = true;
      keep_window_behind(engine, previous, chosen);
    }
  }
  const bool previous_blocked =
      previous != 0 && engine.ports.is_blocked_app(engine.ports.window_app_name(previous));

  const std::string program = program_of(engine, chosen);
  WindowHandle window = wait_for_app_window(engine, before, program, chosen, kSettleSearchSeconds);
  map::set_acted_window(engine, window);

  std::string note;
  if (args.background) {
    map::keep_window_in_map(engine, window);
    const WindowHandle front = engine.ports.foreground_top_window();
    if (front != 0 && (front == window || front == chosen))
      note = " (in front: it took the foreground and kept it; act on it by id / query)";
    else if (took_front && previous_blocked)
      note =
          " (behind the user's windows: it took the foreground, and the blocked application in front got its "
          "place back; act on it by id / query)";
    else
      note = " (behind the user's windows; act on it by id / query)";
  } else {
    engine.ports.wait_region_still(0.15, 2.0, engine.ports.window_bounds(window));
    WindowHandle front = engine.ports.foreground_top_window();
    if (front != window) {
      if (front == 0 || before.contains(front) || engine.ports.window_title(front).empty() ||
          program_of(engine, front) != program) {
        map::keep_window_in_map(engine, window);
        note = front_note(engine, front);
      } else {
        window = front;
      }
    }
  }

  // Settling: rescan until the window's element count holds still.
  map::refresh_map_if_stale(engine, false, true, std::nullopt);
  const os::SteadyTime settle_until = os::clock().now() + 2s;
  std::optional<std::size_t> last;
  for (;;) {
    std::size_t count = elements_of(engine, window);
    if (last && *last == count && count >= 4) break;
    if (os::clock().now() >= settle_until) break;
    last = count;
    os::clock().sleep_for(250ms);
    map::refresh_map_if_stale(engine, false, true, std::nullopt);
  }
  if (!engine.ports.is_window(window) || engine.ports.window_title(window).empty()) {
    window = wait_for_app_window(engine, before, program, window, kSecondSearchSeconds);
    map::set_acted_window(engine, window);
    map::refresh_map_if_stale(engine, false, true, std::nullopt);
  }

  std::string id = window_id(engine, window);
  std::string header = "opened " + opened->kind + " " + read::py_repr(opened->target) + " -> window " + id +
                       " \"" + first_chars(engine.ports.window_title(window), kTitleChars) + "\"" + note;
  if (opened->kind == "reveal" && !args.background && args.show)
    header += "\n" + read::py_repr(revealed_item(opened->target)) +
              " is in the folder window (talvoro.exe cannot highlight it yet)";
  std::string map_text = map::render_screen_map(engine, "all", std::nullopt,
                                                id.empty() ? std::nullopt : std::optional<std::string>(id),
                                                std::nullopt, kMapElements);
  return StepOutcome::done(header + "\n" + map_text);
}

}  // namespace talvoro::launch
