#pragma once
// The MCP port handed from a headless copy of this install to the window application. The headless
// server waits on a named event; a window application that finds the port taken sets it and, while
// it binds again, holds a named mutex that tells bridges not to start another headless copy. Both
// names carry the port and the install, so that copies of other installs are left alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "os/named_objects.h"

namespace talvoro::shell {

// "Local\talvoro_headless_PORT_HASH": HASH is 16 hex digits of the lower-cased install root.
std::string headless_end_event_name(std::uint16_t port, const std::filesystem::path& install_root);
// "Local\talvoro_handover_PORT_HASH".
std::string handover_mutex_name(std::uint16_t port, const std::filesystem::path& install_root);

// The headless server's side: the event it waits on, made before it binds so that a window
// application starting at the same time finds it.
class HandoverListener {
 public:
  explicit HandoverListener(std::uint16_t port);
  // Blocks until a window application asks for the port; false when the wait failed.
  bool wait();

 private:
  os::NamedHandle event_;
};

// The window application's side: held while it takes the port over.
class HandoverClaim {
 public:
  // Asks the headless copy of this install on the port to end; none when no such copy listens.
  static std::optional<HandoverClaim> ask(std::uint16_t port);

 private:
  explicit HandoverClaim(os::NamedHandle mutex) : mutex_(std::move(mutex)) {}
  os::NamedHandle mutex_;
};

// A window application is taking the port over: a bridge waits for it instead of starting a copy.
bool handover_underway(std::uint16_t port);

}  // namespace talvoro::shell
