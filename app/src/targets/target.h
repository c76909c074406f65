#pragma once
// What an action acts on: an element of the screen map by id (looked for again in recent maps), a
// text query that names it, a screen point, or a window by the name the agent gives. Nothing here
// touches the mouse or the keyboard.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "catalogue/outcome.h"
#include "map/engine_state.h"
#include "os/windows.h"

namespace talvoro::act {

using map::Engine;
using map::LiveElement;
using tools::StepOutcome;

// A result or the Failed outcome to return unchanged.
template <typename T>
using Outcome = tl::expected<T, StepOutcome>;

inline tl::unexpected<StepOutcome> failure(std::string text) {
  return tl::unexpected(StepOutcome::failed(std::move(text)));
}

// The element of the current map with that id; an OCR or pixel element of an earlier map is looked
// for again near its old centre. Refreshes a stale map first.
Outcome<LiveElement> find_element_by_id(Engine& engine, std::string_view id);

// A coordinate of the arguments as a screen pixel, saturated at the 32-bit limits.
std::optional<std::int32_t> to_i32(std::optional<std::int64_t> v);

// The centre of the element clipped to the virtual screen, else the given point, which must lie on
// the virtual screen.
Outcome<os::Point> target_point(Engine& engine, const std::optional<std::string>& target,
                                std::optional<std::int64_t> x, std::optional<std::int64_t> y);

struct QueryMatch {
  LiveElement best;
  std::vector<LiveElement> others;  // in order of preference
};

// The map elements whose name or value contains the lower-cased query, best first.
std::vector<LiveElement> match_query(Engine& engine, std::string_view lowered_query,
                                     std::span<const std::string_view> roles);

// Matches, else scrolls the text into view, else waits up to `wait` seconds (at most 30).
Outcome<QueryMatch> resolve_query(Engine& engine, std::string_view query, double wait,
                                  std::span<const std::string_view> roles);

// "found ID ROLE \"NAME\" … in wN" and, with other candidates, a line naming up to 6 of them.
std::string describe_match(Engine& engine, const LiveElement& best, const std::vector<LiveElement>& others);

struct ResolvedTarget {
  std::optional<std::string> id;
  std::string description;  // empty unless a query was resolved
};

// The target unchanged when one is given or there is no query; else the element the query names.
Outcome<ResolvedTarget> resolve_query_target(Engine& engine, const std::optional<std::string>& target,
                                             const std::optional<std::string>& query, double wait,
                                             std::span<const std::string_view> roles);

// A UI Automation element of a window in the back that reports itself off screen.
bool is_element_offscreen(Engine& engine, const LiveElement& element);

Outcome<map::ListedWindow> find_window_arg(Engine& engine, std::string_view window);

// Every listed element has the element's role and window (also for an empty list).
bool same_role_and_window(const LiveElement& element, std::span<const LiveElement* const> list);

// The string items of the array under `key`; empty for anything else.
std::vector<std::string> json_string_items(const nlohmann::ordered_json& object, std::string_view key);

// The spinners of the field's window whose names end with the field's name, in map order.
std::vector<LiveElement> date_field_parts(std::span<const LiveElement> elements, const LiveElement& field);

// The map record of an element copy, for the texts that print elements.
map::ElementRecord element_record(const LiveElement& element);

}  // namespace talvoro::act
