/*
 * Chooses the server's port from the environment, then the settings, then a fixed default. A value
 * that breaks its own rule counts as absent and the next source is asked, so a bad variable never
 * stops the lookup.
 */
#include "config/port.h"

#include "config/setting_values.h"
#include "os/env.h"

namespace talvoro {

std::optional<std::uint16_t> parse_port_env(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so the value never passes 655359 and cannot overflow however long
    // the text is.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> port_setting(const Settings& settings) {
  std::optional<std::int64_t> value = setting_integer(settings, "port");
  if (!value) return std::nullopt;
  // Keeps the low 16 bits: 74301 gives 8765, -1 gives 65535, and 65536 gives 0, which is refused
  // below.
  auto port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(*value) & 0xFFFFu);
  if (port == 0) return std::nullopt;
  return port;
}

std::uint16_t port_from(const std::optional<std::string>& env_value, const Settings& settings) {
  if (env_value) {
    if (auto port = parse_port_env(*env_value)) return *port;
  }
  return port_setting(settings).value_or(kDefaultPort);
}

std::uint16_t server_port() {
  std::optional<std::string> env = os::env_var("TALVORO_PORT");
  // A usable variable returns here, before the settings file is read.
  if (env) {
    if (auto port = parse_port_env(*env)) return *port;
  }
  return port_from(std::nullopt, load_settings());
}

std::string server_url() {
  return "http://127.0.0.1:" + std::to_string(server_port()) + "/mcp";
}

}  // namespace talvoro
