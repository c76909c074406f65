#pragma once
// Waiting until a text shows up on screen (or goes away), or until the screen changes; the work of
// the `wait` tool and step, and the menu walk's wait for a menu level.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/args_reading.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::read {

struct TextWaitResult {
  bool met = false;
  std::vector<map::LiveElement> matches;  // empty without a text and with `gone`
};

// Searches the map's element names and values; without a text, waits for any change of the
// screen. The timeout is used as given.
TextWaitResult wait_for_text(map::Engine& engine, const std::optional<std::string>& text, double timeout,
                             bool gone, const std::optional<std::string>& window);

// Always Done: the matches, what changed, or a "TIMEOUT: " text.
tools::StepOutcome wait_tool(map::Engine& engine, const tools::WaitArgs& args);

// The map's first line with the label; empty without a map. Takes the engine-state lock.
std::string map_header_with_label(map::Engine& engine, std::string_view label);

}  // namespace talvoro::read
