#pragma once
// What the health document reports of the screen engine.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace talvoro::engine {

// Removes the program's own temporary files that saves killed before their rename left beside the
// files it keeps (the access key, the apps folder, the AI clients' files; the settings' go when the
// engine starts), once they are a minute old.
void remove_stale_temporaries();

// Starts the engine's background work (capture, rescan), after remove_stale_temporaries.
void start_engine();

// The engine's status object, always a JSON object.
nlohmann::ordered_json engine_status_json();

// Agent actions noted since the process started.
std::uint64_t agent_action_count();

}  // namespace talvoro::engine
