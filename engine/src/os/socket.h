#pragma once
// Socket handle settings the portable server needs beyond what Asio offers, and who holds a
// loopback socket.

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

// Whose process holds a loopback socket: the user this process runs as, another user, or not known
// (no such socket, or the system does not tell its process, as Wine does not).
enum class SocketOwner { ThisUser, OtherUser, Unknown };

// The owner of the far end of a connected loopback TCP socket: the process that accepted it.
SocketOwner loopback_peer_owner(std::uintptr_t connected_socket);

// The owner of the socket that listens on 127.0.0.1:port (or on every address at that port).
SocketOwner loopback_listener_owner(std::uint16_t port);

}  // namespace talvoro::os
