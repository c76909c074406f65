#include "os/thread.h"

#include <pthread.h>

#include <string>

namespace talvoro::os {

void set_current_thread_name(std::string_view name) {
  // Linux keeps at most 15 bytes of a thread name.
  std::string n(name.substr(0, 15));
  pthread_setname_np(pthread_self(), n.c_str());
}

}  // namespace talvoro::os
