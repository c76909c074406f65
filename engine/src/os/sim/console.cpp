#include "os/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace talvoro::os {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

// The stand-in has no consoles: a process started with none of the three standard descriptors
// open is one started as Explorer starts a program.
bool attach_parent_console() {
  for (int fd : {0, 1, 2})
    if (::fcntl(fd, F_GETFD) != -1) return true;
  // What goes to a missing handle goes nowhere, and files opened later must not take its place.
  for (int fd : {0, 1, 2}) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return false;
}

void use_binary_standard_streams() {}

}  // namespace talvoro::os
