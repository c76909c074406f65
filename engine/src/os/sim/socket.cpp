#include "os/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace talvoro::os {

void set_socket_not_inherited(std::uintptr_t native_socket) {
  int fd = static_cast<int>(native_socket);
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void allow_bind_past_time_wait(std::uintptr_t native_socket) {
  // Linux keeps such a port bound without it; it never lets two listeners share one.
  int on = 1;
  (void)setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool socket_peer_closed(std::uintptr_t native_socket) {
  pollfd p{static_cast<int>(native_socket), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace talvoro::os
