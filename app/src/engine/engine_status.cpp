#include "engine/engine_status.h"

namespace talvoro::engine {

// The screen engine lands later; until then it has nothing to start and nothing to report.
void start_engine() {}

nlohmann::ordered_json engine_status_json() {
  return nlohmann::ordered_json::object();
}

std::uint64_t agent_action_count() {
  return 0;
}

}  // namespace talvoro::engine
