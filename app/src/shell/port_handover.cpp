#include "shell/port_handover.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "config/elevation.h"
#include "config/folders.h"
#include "os/files.h"
#include "shell/single_instance.h"

namespace talvoro::shell {

namespace {

// FNV-1a: the same in every process and build, which std::hash does not promise.
std::uint64_t install_hash(const std::filesystem::path& root) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : to_lower(os::path_to_utf8(root))) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string object_name(std::string_view kind, std::uint16_t port, const std::filesystem::path& root) {
  return fmt::format("Local\\talvoro_{}_{}_{:016x}", kind, port, install_hash(root));
}

}  // namespace

std::string headless_end_event_name(std::uint16_t port, const std::filesystem::path& install_root) {
  return object_name("headless", port, install_root);
}

std::string handover_mutex_name(std::uint16_t port, const std::filesystem::path& install_root) {
  return object_name("handover", port, install_root);
}

HandoverListener::HandoverListener(std::uint16_t port) {
  const std::optional<os::SecurityDescriptor> security = instance_object_security(process_is_elevated());
  event_ =
      os::create_named_event(headless_end_event_name(port, install_root()), security ? &*security : nullptr)
          .handle;
}

bool HandoverListener::wait() {
  const os::NamedHandle* events[] = {&event_};
  return event_ && os::wait_for_any_event(events).has_value();
}

std::optional<HandoverClaim> HandoverClaim::ask(std::uint16_t port) {
  const std::filesystem::path root = install_root();
  os::NamedOutcome event = os::open_named_event(headless_end_event_name(port, root));
  if (!event.handle) return std::nullopt;
  // Taken before the headless copy is asked, so that no bridge sees the port free and nobody
  // taking it over.
  const std::optional<os::SecurityDescriptor> security = instance_object_security(process_is_elevated());
  os::NamedHandle mutex =
      os::create_named_mutex(handover_mutex_name(port, root), security ? &*security : nullptr).handle;
  if (!os::set_named_event(event.handle)) return std::nullopt;
  return HandoverClaim(std::move(mutex));
}

bool handover_underway(std::uint16_t port) {
  os::NamedOutcome mutex = os::open_named_mutex(handover_mutex_name(port, install_root()));
  return mutex.handle || mutex.last_error == os::kErrorAccessDenied;
}

}  // namespace talvoro::shell
