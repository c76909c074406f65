#pragma once
// Engine start-up: the blocklist, the element source, the capture settings and the "autoscan"
// thread.

#include <functional>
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
// The process-wide engine: the blocklist goes in place before the engine (and its capture) is
// created, then `install` fills the application's ports, then start_engine(engine).
Result<void> start_engine(const std::function<void(MapPorts&)>& install = {});

}  // namespace talvoro::map
