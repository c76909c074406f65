#pragma once
// Socket handle settings the portable server needs beyond what Asio offers.

#include <cstdint>

namespace talvoro::os {

// Keeps child processes from inheriting the socket (a listener held by a child would keep the
// port busy after the server ends).
void set_socket_not_inherited(std::uintptr_t native_socket);

// Lets a listener bind its port again while connections of an earlier listener on it wait out
// TIME_WAIT, as Windows allows without an option; a port that another socket listens on stays
// refused. Call before bind.
void allow_bind_past_time_wait(std::uintptr_t native_socket);

// Whether the peer of a connected stream socket has closed or reset it, looked at without waiting
// and without taking anything from the socket.
bool socket_peer_closed(std::uintptr_t native_socket);

}  // namespace talvoro::os
