#include "os/socket.h"

#include <windows.h>
#include <winsock2.h>

namespace talvoro::os {

void set_socket_not_inherited(std::uintptr_t native_socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(native_socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace talvoro::os
