#include "os/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

// A socket address as /proc/net/tcp6 shows it: IPv4 ones in their IPv6-mapped form.
using Address = std::array<std::uint8_t, 16>;
struct Endpoint {
  Address address{};
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

Address mapped_v4(std::uint32_t network_order) {
  Address a{};
  a[10] = a[11] = 0xFF;
  std::memcpy(a.data() + 12, &network_order, 4);
  return a;
}

std::optional<Endpoint> endpoint_of(const sockaddr_storage& s) {
  Endpoint e;
  if (s.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(s);
    e.address = mapped_v4(in.sin_addr.s_addr);
    e.port = ntohs(in.sin_port);
    return e;
  }
  if (s.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(s);
    std::memcpy(e.address.data(), &in6.sin6_addr, 16);
    e.port = ntohs(in6.sin6_port);
    return e;
  }
  return std::nullopt;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6): each group of 8 digits is one 32-bit
// word of the address as the kernel holds it in memory.
std::optional<Endpoint> parse_proc_endpoint(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || (colon != 8 && colon != 32)) return std::nullopt;
  auto hex = [](std::string_view digits) -> std::optional<std::uint32_t> {
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
  };
  Endpoint e;
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at < colon; at += 8) {
    auto w = hex(text.substr(at, 8));
    if (!w) return std::nullopt;
    words.push_back(*w);
  }
  if (words.size() == 1)
    e.address = mapped_v4(words[0]);
  else
    std::memcpy(e.address.data(), words.data(), 16);
  auto port = hex(text.substr(colon + 1));
  if (!port || *port > 0xFFFF) return std::nullopt;
  e.port = static_cast<std::uint16_t>(*port);
  return e;
}

struct ProcSocket {
  Endpoint local, remote;
  bool listening = false;
  bool established = false;
  uid_t uid = 0;
};

// Every TCP socket of /proc/net/tcp and tcp6; calls `look` until it returns true.
template <typename Look>
bool find_proc_socket(Look&& look) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      unsigned long uid = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
      auto l = parse_proc_endpoint(local), r = parse_proc_endpoint(remote);
      if (!l || !r) continue;
      if (look(ProcSocket{*l, *r, state == "0A", state == "01", static_cast<uid_t>(uid)})) return true;
    }
  }
  return false;
}

SocketOwner owner_by_uid(uid_t uid) {
  return uid == geteuid() ? SocketOwner::ThisUser : SocketOwner::OtherUser;
}

}  // namespace

SocketOwner loopback_peer_owner(std::uintptr_t connected_socket) {
  int fd = static_cast<int>(connected_socket);
  sockaddr_storage mine{}, peer{};
  socklen_t mine_size = sizeof mine, peer_size = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
    return SocketOwner::Unknown;
  auto m = endpoint_of(mine), p = endpoint_of(peer);
  if (!m || !p) return SocketOwner::Unknown;
  // The far end is the socket whose local end is our peer and whose remote end is us.
  SocketOwner owner = SocketOwner::Unknown;
  find_proc_socket([&](const ProcSocket& s) {
    // A socket waiting out TIME_WAIT may show the same ends, owned by nobody.
    if (!s.established || !(s.local == *p) || !(s.remote == *m)) return false;
    owner = owner_by_uid(s.uid);
    return true;
  });
  return owner;
}

SocketOwner loopback_listener_owner(std::uint16_t port) {
  const Address loopback = mapped_v4(htonl(INADDR_LOOPBACK)), any_v4 = mapped_v4(0);
  const Address any_v6{};
  SocketOwner owner = SocketOwner::Unknown;
  find_proc_socket([&](const ProcSocket& s) {
    if (!s.listening || s.local.port != port) return false;
    const Address& a = s.local.address;
    if (a != loopback && a != any_v4 && a != any_v6) return false;
    owner = owner_by_uid(s.uid);
    return true;
  });
  return owner;
}

}  // namespace talvoro::os
