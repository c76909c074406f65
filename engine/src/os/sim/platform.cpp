#include "os/platform.h"

#include "os/env.h"
#include "os/files.h"
#include "os/sim/scene.h"
#include "os/sim/shell.h"

namespace talvoro::os {

Result<void> start_platform() {
  // The stand-in Windows of a test (its shell, tasks and named objects), shared by every process
  // the test starts.
  if (auto root = env_var("TALVORO_SIM_ROOT"); root && !root->empty())
    sim::set_shell_root(path_from_utf8(*root));
  return sim::load_startup_scene();
}

}  // namespace talvoro::os
