#pragma once
// What the health document reports of the screen engine.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace talvoro::engine {

// Starts the engine's background work (capture, rescan).
void start_engine();

// The engine's status object, always a JSON object.
nlohmann::ordered_json engine_status_json();

// Agent actions noted since the process started.
std::uint64_t agent_action_count();

}  // namespace talvoro::engine
