#include <thread>

#include "os/precise_sleep.h"

namespace talvoro::os {

void sleep_precisely(std::chrono::nanoseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

}  // namespace talvoro::os
