#include "os/socket.h"

#include <fcntl.h>

namespace talvoro::os {

void set_socket_not_inherited(std::uintptr_t native_socket) {
  int fd = static_cast<int>(native_socket);
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace talvoro::os
