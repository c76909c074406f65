#include "os/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

// Needs the types of the two above.
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "os/win32/unique_handle.h"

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

namespace {

// The user of a token, copied out of its buffer.
std::vector<std::uint8_t> token_user(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

SocketOwner owner_of_process(DWORD pid) {
  if (pid == GetCurrentProcessId()) return SocketOwner::ThisUser;
  if (pid == 0) return SocketOwner::Unknown;
  // A process of the same account opens for this access even when it runs elevated; one of
  // another account does not (without the debug privilege).
  win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? SocketOwner::OtherUser : SocketOwner::Unknown;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw))
    return GetLastError() == ERROR_ACCESS_DENIED ? SocketOwner::OtherUser : SocketOwner::Unknown;
  win32::UniqueHandle theirs(raw);
  raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return SocketOwner::Unknown;
  win32::UniqueHandle ours(raw);
  auto their_user = token_user(theirs.get()), our_user = token_user(ours.get());
  if (their_user.empty() || our_user.empty()) return SocketOwner::Unknown;
  PSID a = reinterpret_cast<TOKEN_USER*>(their_user.data())->User.Sid;
  PSID b = reinterpret_cast<TOKEN_USER*>(our_user.data())->User.Sid;
  return EqualSid(a, b) ? SocketOwner::ThisUser : SocketOwner::OtherUser;
}

// The rows of one of the system's TCP tables with their owning processes.
std::vector<std::uint8_t> tcp_table(ULONG family, TCP_TABLE_CLASS kind) {
  std::vector<std::uint8_t> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD result =
        GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family, kind, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return {};
    buffer.resize(size + 4096);  // the table may grow before the next call
    size = static_cast<DWORD>(buffer.size());
  }
  return {};
}

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// A v4 address in network order, or the v4 part of a v4-mapped v6 address; nothing otherwise.
bool mapped_v4(const UCHAR* v6, std::uint32_t& v4) {
  if (std::memcmp(v6, kMappedPrefix, 12) != 0) return false;
  std::memcpy(&v4, v6 + 12, 4);
  return true;
}

}  // namespace

SocketOwner loopback_peer_owner(std::uintptr_t connected_socket) {
  SOCKET s = static_cast<SOCKET>(connected_socket);
  sockaddr_in mine{}, peer{};
  int mine_size = sizeof mine, peer_size = sizeof peer;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0 ||
      getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || mine.sin_family != AF_INET)
    return SocketOwner::Unknown;
  // The far end is the connection whose local end is our peer and whose remote end is us; a
  // listener on both address families shows it among the v6 connections.
  auto v4 = tcp_table(AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS);
  if (!v4.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (row.dwState == MIB_TCP_STATE_ESTAB && row.dwLocalAddr == peer.sin_addr.s_addr &&
          static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
          row.dwRemoteAddr == mine.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == mine.sin_port)
        return owner_of_process(row.dwOwningPid);
    }
  }
  auto v6 = tcp_table(AF_INET6, TCP_TABLE_OWNER_PID_CONNECTIONS);
  if (!v6.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      std::uint32_t local = 0, remote = 0;
      if (row.dwState == MIB_TCP_STATE_ESTAB && mapped_v4(row.ucLocalAddr, local) &&
          mapped_v4(row.ucRemoteAddr, remote) && local == peer.sin_addr.s_addr &&
          static_cast<u_short>(row.dwLocalPort) == peer.sin_port && remote == mine.sin_addr.s_addr &&
          static_cast<u_short>(row.dwRemotePort) == mine.sin_port)
        return owner_of_process(row.dwOwningPid);
    }
  }
  return SocketOwner::Unknown;
}

SocketOwner loopback_listener_owner(std::uint16_t port) {
  const u_short wanted = htons(port);
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  auto v4 = tcp_table(AF_INET, TCP_TABLE_OWNER_PID_LISTENER);
  if (!v4.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (static_cast<u_short>(row.dwLocalPort) == wanted &&
          (row.dwLocalAddr == loopback || row.dwLocalAddr == 0))
        return owner_of_process(row.dwOwningPid);
    }
  }
  auto v6 = tcp_table(AF_INET6, TCP_TABLE_OWNER_PID_LISTENER);
  if (!v6.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    static constexpr UCHAR kAny[16] = {};
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      std::uint32_t local = 0;
      bool takes_loopback = std::memcmp(row.ucLocalAddr, kAny, 16) == 0 ||
                            (mapped_v4(row.ucLocalAddr, local) && (local == loopback || local == 0));
      if (row.dwState == MIB_TCP_STATE_LISTEN && static_cast<u_short>(row.dwLocalPort) == wanted &&
          takes_loopback)
        return owner_of_process(row.dwOwningPid);
    }
  }
  return SocketOwner::Unknown;
}

}  // namespace talvoro::os
