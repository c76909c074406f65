#pragma once
// The loopback port of the MCP server and the endpoint address built from it. The server and every
// client-side caller take the port from the same rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace talvoro {

inline constexpr std::uint16_t kDefaultPort = 8765;

// TALVORO_PORT's rule: decimal digits with one optional leading "+", 1..65535. Port 0 would make
// the server bind a random port no client can find, so it is no port here.
std::optional<std::uint16_t> parse_port_env(std::string_view text);

// The `port` setting: the low 16 bits of a 64-bit integer, unless they are 0.
std::optional<std::uint16_t> port_setting(const Settings& settings);

// The rule: the variable's value, else the setting, else 8765.
std::uint16_t port_from(const std::optional<std::string>& env_value, const Settings& settings);

// port_from with TALVORO_PORT and the stored settings, read afresh on every call.
std::uint16_t server_port();

// "http://127.0.0.1:" + server_port() + "/mcp".
std::string server_url();

}  // namespace talvoro
