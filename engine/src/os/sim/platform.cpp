#include "os/platform.h"

#include "os/sim/scene.h"

namespace talvoro::os {

Result<void> start_platform() {
  return sim::load_startup_scene();
}

}  // namespace talvoro::os
