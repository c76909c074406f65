#include "engine/engine_status.h"

#include "map/engine_start.h"
#include "map/engine_state.h"
#include "map/engine_status.h"
#include "map/freshness.h"
#include "ocr/ocr_ports.h"
#include "os/files.h"

namespace talvoro::engine {

void start_engine() {
  // Without the rescan thread the map is still read on demand, so the server goes on.
  if (auto started = map::start_engine(ocr::install_ocr_ports); !started)
    os::write_stderr("talvoro: " + started.error().text() + "\n");
}

nlohmann::ordered_json engine_status_json() {
  return map::engine_status_json(map::engine());
}

std::uint64_t agent_action_count() {
  return map::agent_action_count(map::engine());
}

}  // namespace talvoro::engine
