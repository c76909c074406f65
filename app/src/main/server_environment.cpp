#include "main/server_environment.h"

#include <cstdlib>
#include <string>

namespace talvoro {

// Interim until the configuration lands on main.
access::KeyPlaces key_places() {
  const char* root = std::getenv("TALVORO_ROOT");
  const char* appdata = std::getenv("APPDATA");
  return {root ? root : ".", std::filesystem::path(appdata ? appdata : ".") / "Talvoro"};
}

std::uint16_t configured_port() {
  const char* text = std::getenv("TALVORO_PORT");
  if (!text) return 8765;
  return static_cast<std::uint16_t>(std::atoi(text));
}

bool agent_paused() { return false; }
bool read_only_mode() { return std::getenv("TALVORO_READONLY") && std::string(std::getenv("TALVORO_READONLY")) == "1"; }

}  // namespace talvoro
