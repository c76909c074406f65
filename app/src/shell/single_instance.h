#pragma once
// One window application per logon session: the first copy holds a named mutex for its life, and a
// later start asks it, through one of two named events, to show its window or its panel.

#include <functional>
#include <optional>
#include <string_view>

#include "os/named_objects.h"

namespace talvoro::shell {

inline constexpr std::string_view kSingleInstanceMutex = "Local\\talvoro_app_single_instance";
inline constexpr std::string_view kShowEvent = "Local\\talvoro_app_show";
inline constexpr std::string_view kPanelEvent = "Local\\talvoro_app_panel";
// Full access for the owner and interactive users, and the Medium label with no-write-up, so
// that a copy without elevation can still set an elevated copy's events.
inline constexpr std::string_view kInstanceSddl = "D:(A;;GA;;;OW)(A;;GA;;;IU)S:(ML;;NW;;;ME)";

enum class InstanceSignal { Show, Panel };

// The descriptor of the three objects: the SDDL's for an elevated process, none (default
// security) otherwise or when the conversion fails.
std::optional<os::SecurityDescriptor> instance_object_security(bool elevated);

// True when this process may run as the window application (it then holds the mutex until it
// ends); false when another copy holds it, which has then been signalled to show its window, or
// its panel when `panel` is set, if its listener runs.
bool claim_single_instance(bool panel);
// The same as a process with or without elevation makes it.
bool claim_single_instance(bool panel, bool elevated);

// Some process holds the mutex: it opens, or opening it is refused (an elevated holder).
bool single_instance_taken();

// The two events of the running copy, created (or opened) with the instance security.
class InstanceSignalWaiter {
 public:
  InstanceSignalWaiter();
  explicit InstanceSignalWaiter(bool elevated);
  // One wait without a time limit: Show before Panel when both are set; none when the wait fails.
  std::optional<InstanceSignal> next();

 private:
  os::NamedHandle show_;
  os::NamedHandle panel_;
};

// The body of the thread "activation": hands every second start's signal to `sink`, for the life
// of the process. A failing wait is tried again after 200 ms.
void instance_signal_listener(std::function<void(InstanceSignal)> sink);

}  // namespace talvoro::shell
