#pragma once
// What the server takes from the configuration: the key's folders, the port, the pause and
// read-only switches.

#include <cstdint>

#include "access/access_key.h"

namespace talvoro {

access::KeyPlaces key_places();
std::uint16_t configured_port();
bool agent_paused();
bool read_only_mode();

}  // namespace talvoro
