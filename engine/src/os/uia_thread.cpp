#include <cstdlib>
#include <string>

#include "os/files.h"
#include "os/uia.h"

namespace talvoro::os::uia {

namespace {
thread_local bool t_on_uia_thread = false;
}

UiaThreadMark::UiaThreadMark() : previous_(t_on_uia_thread) {
  t_on_uia_thread = true;
}
UiaThreadMark::~UiaThreadMark() {
  t_on_uia_thread = previous_;
}

bool on_uia_thread() {
  return t_on_uia_thread;
}

void assert_uia_thread(const char* call) {
  if (t_on_uia_thread) return;
  // A COM reference used from another apartment corrupts state silently; stop loudly instead.
  write_stderr(std::string("talvoro: ") + call + " called outside the \"uia\" thread\n");
  std::abort();
}

}  // namespace talvoro::os::uia
