#include "os/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace talvoro::os {

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check runs from exit, which is skipped here.
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace talvoro::os
