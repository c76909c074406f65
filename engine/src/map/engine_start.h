#pragma once
// Engine start-up: the blocklist, the element source, the capture settings and the "autoscan"
// thread.

#include <string>
#include <vector>

#include "base/error.h"
#include "config/settings.h"
#include "map/engine_state.h"

namespace talvoro::map {

// The user's blocked applications: the string items of the `block` setting, in order.
std::vector<std::string> user_block_list(const Settings& settings);

// TALVORO_SOURCE when it is exactly "vision" or "uia", else the `source` setting when it is a
// string, else "uia".
std::string choose_element_source(const Settings& settings);

// The blocklist, the element source and the capture settings from the settings file.
void configure_engine(Engine& engine);

// configure_engine, then the "autoscan" thread. Once per process. Fails only when the "autoscan" thread
// cannot be started.
Result<void> start_engine(Engine& engine);
Result<void> start_engine();

}  // namespace talvoro::map
