#pragma once
// Socket handle settings the portable server needs beyond what Asio offers.

#include <cstdint>

namespace talvoro::os {

// Keeps child processes from inheriting the socket (a listener held by a child would keep the
// port busy after the server ends).
void set_socket_not_inherited(std::uintptr_t native_socket);

}  // namespace talvoro::os
