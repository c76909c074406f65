#include "engine/engine_status.h"

#include "access/access_key.h"
#include "clients/connect.h"
#include "config/folders.h"
#include "notes/app_store.h"

#include "map/engine_start.h"
#include "map/engine_state.h"
#include "map/engine_status.h"
#include "map/freshness.h"
#include "ocr/ocr_ports.h"
#include "os/files.h"
#include "vision/vision_ports.h"

namespace talvoro::engine {

void remove_stale_temporaries() {
  access::remove_stale_key_temps(install_root());
  notes::remove_stale_app_temps();
  clients::remove_stale_client_temps();
}

void start_engine() {
  // Saves killed between their write and their rename left their temporary files behind.
  remove_stale_temporaries();
  // Without the rescan thread the map is still read on demand, so the server goes on.
  auto install = [](map::MapPorts& ports) {
    ocr::install_ocr_ports(ports);
    vision::install_vision_ports(ports);
  };
  if (auto started = map::start_engine(install); !started)
    os::write_stderr("talvoro: " + started.error().text() + "\n");
}

nlohmann::ordered_json engine_status_json() {
  return map::engine_status_json(map::engine());
}

std::uint64_t agent_action_count() {
  return map::agent_action_count(map::engine());
}

}  // namespace talvoro::engine
