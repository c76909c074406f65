#include "bridge/bridge.h"

#include <cstdio>

namespace talvoro::bridge {

int run_bridge() {
  std::fputs("talvoro: bridge is not available in this build\n", stderr);
  return 1;
}

}  // namespace talvoro::bridge
