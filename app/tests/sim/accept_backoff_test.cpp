// The accept loop when the process runs out of file descriptors: it pauses between attempts
// instead of spinning, and serves the waiting client once descriptors are free again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/eventually.h"
#include "../support/test_server.h"

namespace talvoro::testing {
namespace {

using namespace std::chrono_literals;

TEST(AcceptLoop, BacksOffWhileDescriptorsRunOut) {
  TestServer server;
  // The client's socket exists before the shortage; connecting needs no new descriptor.
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;) held.push_back(fd);
  std::uint64_t before = server.server().accept_failures();
  // Queued by the kernel; every accept of it fails while no descriptor is free.
  int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The first failure comes when the server's thread gets a processor; then half a second counts.
  const bool failed_once = eventually([&] { return server.server().accept_failures() > before; }, 10s);
  const std::uint64_t first = server.server().accept_failures();
  std::this_thread::sleep_for(500ms);
  std::uint64_t failures = server.server().accept_failures() - first;
  for (int fd : held) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  // Pauses of 10 ms doubling: a handful of attempts in half a second, not a busy loop.
  EXPECT_TRUE(failed_once);
  EXPECT_LE(failures, 12u);

  const std::string request = "GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(client);
  EXPECT_NE(answer.find("\"app\":\"talvoro\""), std::string::npos) << answer;
}

}  // namespace
}  // namespace talvoro::testing
