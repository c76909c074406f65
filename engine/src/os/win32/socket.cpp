#include "os/socket.h"

#include <windows.h>
#include <winsock2.h>

namespace talvoro::os {

void set_socket_not_inherited(std::uintptr_t native_socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(native_socket), HANDLE_FLAG_INHERIT, 0);
}

void allow_bind_past_time_wait(std::uintptr_t) {
  // Windows binds past TIME_WAIT by itself; its SO_REUSEADDR would let another program take over
  // a port this one listens on.
}

bool socket_peer_closed(std::uintptr_t native_socket) {
  SOCKET s = static_cast<SOCKET>(native_socket);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  if (!(p.revents & POLLRDNORM)) return false;
  // Readable: either data, or the end of the stream, which a peek reads as zero bytes.
  char byte;
  return recv(s, &byte, 1, MSG_PEEK) == 0;
}

}  // namespace talvoro::os
