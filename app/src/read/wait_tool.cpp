#include "read/wait_tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include <fmt/core.h>

#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "map/change_report.h"
#include "map/element_text.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "ocrtext/lookalikes.h"
#include "read/region_text.h"
#include "targets/target.h"

namespace talvoro::read {

namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using Seconds = std::chrono::duration<double>;

constexpr double kLongestToolWait = 60.0;
constexpr auto kLongestChangeWait = std::chrono::milliseconds(500);
constexpr std::size_t kListedMatches = 30;

nanoseconds to_duration(double seconds) {
  if (!(seconds > 0)) return nanoseconds(0);
  return duration_cast<nanoseconds>(Seconds(seconds));
}

nanoseconds time_left(os::SteadyTime deadline) {
  os::SteadyTime now = os::clock().now();
  return now < deadline ? deadline - now : nanoseconds(0);
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

struct Needles {
  std::string first;
  std::optional<std::string> second;  // apostrophes as double quotes

  bool found_in(std::string_view lowered) const {
    if (contains(lowered, first) || (second && contains(lowered, *second))) return true;
    // A name read with look-alike letters of the other script still holds the text.
    const std::string folded = ocrtext::fold_lookalikes(lowered);
    return contains(folded, ocrtext::fold_lookalikes(first)) ||
           (second && contains(folded, ocrtext::fold_lookalikes(*second)));
  }
};

// The elements whose name or value holds a needle, in the allowed windows, in map order. The
// caller holds the engine-state lock and a map exists.
std::vector<map::LiveElement> next_text_matches(
    const map::EngineState& state, const Needles& needles,
    const std::optional<std::unordered_set<map::WindowHandle>>& in) {
  std::vector<map::LiveElement> out;
  for (const map::LiveElement& e : state.info->elements) {
    if (in && !in->contains(e.window)) continue;
    bool hit = needles.found_in(to_lower(e.name));
    if (!hit && e.value && !e.value->empty()) hit = needles.found_in(to_lower(*e.value));
    if (hit) out.push_back(e);
  }
  return out;
}

// The map windows the window text names: its id exactly, or a part of its title.
std::unordered_set<map::WindowHandle> window_set(const map::EngineState& state, const std::string& window) {
  std::unordered_set<map::WindowHandle> out;
  std::string lowered = to_lower(window);
  for (const map::WindowRecord& w : state.map.windows)
    if (w.id == window || contains(to_lower(w.title), lowered)) out.insert(w.handle);
  return out;
}

TextWaitResult wait_for_change(map::Engine& engine, std::uint64_t seq, os::SteadyTime deadline) {
  if (!engine.ports.wait_for_change(seq, time_left(deadline))) {
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    return {};
  }
  engine.ports.wait_until_still(0.15, Seconds(time_left(deadline)).count());
  map::scan_screen(engine, false, std::nullopt, false);
  return {true, {}};
}

std::string timeout_text(map::Engine& engine, const std::string& reason,
                         const std::optional<std::string>& window, double timeout) {
  std::string in = window ? " in " + py_repr(echo_cut(*window)) : std::string();
  // Whole seconds, a tie going to the even one.
  return fmt::format("TIMEOUT: {}{} within {} s\n", reason, in,
                     static_cast<long long>(std::nearbyint(timeout))) +
         map_header_with_label(engine, "timeout");
}

std::string change_report(map::Engine& engine, std::uint64_t since) {
  std::optional<std::string> report = map::diff_since_seq(engine, since, false, std::nullopt);
  if (report && !report->empty()) return *report;
  return map::render_screen_map(engine, "all", std::nullopt, std::nullopt, std::nullopt, 150);
}

std::string found_report(map::Engine& engine, const std::vector<map::LiveElement>& matches, bool window_given,
                         os::SteadyTime started) {
  const map::LiveElement& first = matches.front();
  std::string line = fmt::format("found {}: {} {} \"{}\"", matches.size(), first.id, first.role,
                                 utf8_prefix(first.name, 50));
  bool in_front = false;
  {
    std::lock_guard lock(engine.state_lock);
    for (const map::WindowRecord& w : engine.state.map.windows)
      if (w.handle == first.window) {
        line += fmt::format(" in {} \"{}\"", w.id, utf8_prefix(w.title, 50));
        break;
      }
    in_front = engine.state.info && engine.state.info->fg == first.window;
  }
  if (!window_given && Seconds(os::clock().now() - started).count() < 0.05 && !in_front)
    line +=
        " -- it was already there when the wait started, and not in the window in front (window=... waits "
        "for it in one window)";
  std::string text = line + "\n" + map_header_with_label(engine, fmt::format("found {}", matches.size()));
  std::size_t listed = std::min(matches.size(), kListedMatches);
  for (std::size_t i = 0; i < listed; ++i) text += "\n" + map::element_brief(act::element_record(matches[i]));
  return text;
}

}  // namespace

TextWaitResult wait_for_text(map::Engine& engine, const std::optional<std::string>& text, double timeout,
                             bool gone, const std::optional<std::string>& window) {
  os::SteadyTime deadline = os::clock().now() + to_duration(timeout);
  std::uint64_t seq = engine.ports.current_change_seq();
  if (!text) return wait_for_change(engine, seq, deadline);

  Needles needles{to_lower(*text), std::nullopt};
  if (contains(needles.first, "'")) {
    std::string quoted = needles.first;
    std::replace(quoted.begin(), quoted.end(), '\'', '"');
    needles.second = std::move(quoted);
  }
  for (;;) {
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    std::vector<map::LiveElement> matches;
    {
      std::lock_guard lock(engine.state_lock);
      const map::EngineState& state = engine.state;
      if (!state.info) return {};
      std::optional<std::unordered_set<map::WindowHandle>> in;
      if (window) in = window_set(state, *window);
      matches = next_text_matches(state, needles, in);
      if (!gone && matches.size() > 1) {
        map::WindowHandle fg = state.info->fg;
        std::stable_sort(matches.begin(), matches.end(),
                         [fg](const map::LiveElement& a, const map::LiveElement& b) {
                           return (a.window == fg) > (b.window == fg);
                         });
      }
    }
    if (!gone && !matches.empty()) return {true, std::move(matches)};
    if (gone && matches.empty()) return {true, {}};
    if (time_left(deadline) == nanoseconds(0)) return {};
    engine.ports.wait_for_change(engine.ports.current_change_seq(),
                                 std::min<nanoseconds>(time_left(deadline), kLongestChangeWait));
  }
}

tools::StepOutcome wait_tool(map::Engine& engine, const tools::WaitArgs& args) {
  std::uint64_t since = 0;
  if (args.since) {
    since = static_cast<std::uint64_t>(std::max<std::int64_t>(*args.since, 0));
  } else {
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info) since = engine.state.info->seq;
  }
  map::wait_screen_settled(engine);
  os::SteadyTime started = os::clock().now();
  // A negative timeout waits not at all.
  double timeout =
      std::isnan(args.timeout) ? kLongestToolWait : std::clamp(args.timeout, 0.0, kLongestToolWait);

  TextWaitResult result = wait_for_text(engine, args.text, timeout, args.gone, args.window);
  if (!args.text)
    return tools::StepOutcome::done(result.met
                                        ? change_report(engine, since)
                                        : timeout_text(engine, "nothing changed", args.window, timeout));
  if (!result.met) {
    std::string reason = "«" + echo_cut(*args.text) + (args.gone ? "» still there" : "» did not appear");
    return tools::StepOutcome::done(timeout_text(engine, reason, args.window, timeout));
  }
  if (result.matches.empty()) return tools::StepOutcome::done(change_report(engine, since));
  return tools::StepOutcome::done(found_report(engine, result.matches, args.window.has_value(), started));
}

std::string map_header_with_label(map::Engine& engine, std::string_view label) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return std::string();
  return map::map_header_line(engine, label);
}

}  // namespace talvoro::read
