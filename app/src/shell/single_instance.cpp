#include "shell/single_instance.h"

#include <chrono>

#include "config/elevation.h"
#include "os/clock.h"

namespace talvoro::shell {

std::optional<os::SecurityDescriptor> instance_object_security(bool elevated) {
  if (!elevated) return std::nullopt;
  return os::security_descriptor_from_sddl(kInstanceSddl);
}

bool claim_single_instance(bool panel) {
  return claim_single_instance(panel, process_is_elevated());
}

bool claim_single_instance(bool panel, bool elevated) {
  const std::optional<os::SecurityDescriptor> security = instance_object_security(elevated);
  os::NamedOutcome mutex = os::create_named_mutex(kSingleInstanceMutex, security ? &*security : nullptr);
  const bool held_elsewhere = mutex.last_error == os::kErrorAlreadyExists ||
                              (!mutex.handle && mutex.last_error == os::kErrorAccessDenied);
  if (!held_elsewhere) {
    // Holding the handle is the claim; after any other failure the process runs unguarded.
    mutex.handle.keep_until_process_end();
    return true;
  }
  mutex.handle = {};
  // No event yet: the running copy has not started its listener, and this request is lost.
  os::NamedOutcome event = os::open_named_event(panel ? kPanelEvent : kShowEvent);
  if (event.handle) (void)os::set_named_event(event.handle);
  return false;
}

bool single_instance_taken() {
  os::NamedOutcome mutex = os::open_named_mutex(kSingleInstanceMutex);
  return mutex.handle || mutex.last_error == os::kErrorAccessDenied;
}

InstanceSignalWaiter::InstanceSignalWaiter() : InstanceSignalWaiter(process_is_elevated()) {}

InstanceSignalWaiter::InstanceSignalWaiter(bool elevated) {
  const std::optional<os::SecurityDescriptor> security = instance_object_security(elevated);
  show_ = os::create_named_event(kShowEvent, security ? &*security : nullptr).handle;
  panel_ = os::create_named_event(kPanelEvent, security ? &*security : nullptr).handle;
}

std::optional<InstanceSignal> InstanceSignalWaiter::next() {
  const os::NamedHandle* events[] = {&show_, &panel_};
  std::optional<std::size_t> which = os::wait_for_any_event(events);
  if (!which) return std::nullopt;
  return *which == 0 ? InstanceSignal::Show : InstanceSignal::Panel;
}

void instance_signal_listener(std::function<void(InstanceSignal)> sink) {
  InstanceSignalWaiter waiter;
  for (;;) {
    if (std::optional<InstanceSignal> signal = waiter.next())
      sink(*signal);
    else
      os::clock().sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace talvoro::shell
