#include "os/platform.h"

namespace talvoro::os {

Result<void> start_platform() {
  return {};
}

}  // namespace talvoro::os
