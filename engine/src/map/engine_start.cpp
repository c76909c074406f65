#include "map/engine_start.h"

#include <system_error>
#include <thread>

#include "blocklist/blocklist.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "map/engine_settings.h"
#include "map/freshness.h"
#include "os/env.h"
#include "os/thread.h"

namespace talvoro::map {

std::vector<std::string> user_block_list(const Settings& settings) {
  return setting_str_list(settings, "block");
}

std::string choose_element_source(const Settings& settings) {
  std::optional<std::string> env = os::env_var("TALVORO_SOURCE");
  if (env && (*env == "vision" || *env == "uia")) return *env;
  return setting_str(settings, "source", "uia");
}

void configure_engine(Engine& engine) {
  // One reader for the whole file, so that a byte-order mark does not empty the blocklist.
  Settings settings = load_settings();
  engine.ports.rebuild_blocklist(user_block_list(settings));
  set_element_source(engine, choose_element_source(settings));
  apply_capture_settings(engine);
}

Result<void> start_engine(Engine& engine) {
  configure_engine(engine);
  try {
    std::thread autoscan([&engine] {
      os::set_current_thread_name("autoscan");
      autoscan_loop(engine);
    });
    autoscan.detach();
  } catch (const std::system_error& e) {
    return tl::unexpected(Error{ErrorKind::RuntimeError, std::string("autoscan thread: ") + e.what()});
  }
  return {};
}

Result<void> start_engine(const std::function<void(MapPorts&)>& install) {
  remove_stale_settings_temps();
  // Creating the process-wide engine starts the capture service, whose first pass checks the
  // application in front: the user's blocklist must be in place before it.
  blocklist::rebuild_blocklist(user_block_list(load_settings()));
  Engine& e = engine();
  if (install) install(e.ports);  // before the "autoscan" thread reads the ports
  return start_engine(e);
}

}  // namespace talvoro::map
