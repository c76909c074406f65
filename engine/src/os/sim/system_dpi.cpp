#include "os/system_dpi.h"

#include "os/sim/desktop.h"

namespace talvoro::os {

std::uint32_t dpi_for_system() {
  return sim::desktop().screen().dpi;
}

}  // namespace talvoro::os
