#pragma once
// The tools that read the screen map without acting: `screen`, `windows` and `status`.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "catalogue/args_screen.h"
#include "map/engine_state.h"
#include "map/records.h"
#include "tools/router.h"

namespace talvoro::tools {

inline constexpr std::size_t kDefaultElementLimit = 250;

// What the body hands to the task of `screen`: the record with its region parsed.
struct ScreenTask {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> limit;
  std::optional<map::MapRect> region;
  std::optional<std::string> filter;
  std::optional<std::string> query;
  std::optional<std::string> window;
  std::optional<std::string> scope;
  nlohmann::ordered_json presence_arguments;  // {"since", "query"}
  std::optional<bool> ocr;
};

// The element limit a `limit` argument gives.
std::size_t element_limit(std::optional<std::int64_t> limit);

// Refuses while paused, notes the activity, parses the region, runs the task.
CallOutcome handle_screen(map::Engine& engine, const ScreenArgs& args);
// The map text, or the error text of a window that was not found.
tl::expected<std::string, std::string> run_screen_blocking(map::Engine& engine, const ScreenTask& task);

// The overview of `screen` over the engine's last scan; empty without one.
std::string screen_overview(map::Engine& engine, const std::string& filter, std::size_t limit);

CallOutcome handle_windows(map::Engine& engine);
std::string run_windows_blocking(map::Engine& engine);

// Never refuses and registers nothing: the engine status as compact JSON.
CallOutcome handle_status(map::Engine& engine);
// The same without blocking, for an I/O thread: when the call woke a dormant capture, the wait
// for its first pass and the answer are left for the blocking pool.
InlineStep handle_status_inline(map::Engine& engine);

}  // namespace talvoro::tools
