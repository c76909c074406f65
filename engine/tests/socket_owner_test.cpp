// Who holds a loopback socket: this process's own listener and connection are this user's, a port
// nobody listens on has no owner. Another user's listener is shown end to end (bridge_start).
#include <gtest/gtest.h>

#include <utility>  // Asio 1.74 uses std::exchange without including it

#include <boost/asio.hpp>

#include "os/socket.h"

namespace talvoro::os {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(SocketOwner, OwnListenerAndConnectionAreThisUsers) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const std::uint16_t port = listener.local_endpoint().port();
  tcp::socket client(io);
  client.connect(listener.local_endpoint());
  tcp::socket accepted = listener.accept();
  if (loopback_listener_owner(port) == SocketOwner::Unknown)
    GTEST_SKIP()
        << "the system lists the sockets but not their processes (Wine 8 gives process 0 for every one)";
  EXPECT_EQ(loopback_listener_owner(port), SocketOwner::ThisUser);
  EXPECT_EQ(loopback_peer_owner(static_cast<std::uintptr_t>(client.native_handle())), SocketOwner::ThisUser);
  // The accepted end's peer is the client: this process too.
  EXPECT_EQ(loopback_peer_owner(static_cast<std::uintptr_t>(accepted.native_handle())),
            SocketOwner::ThisUser);
  listener.close();
  EXPECT_EQ(loopback_listener_owner(port), SocketOwner::Unknown);
}

TEST(SocketOwner, ASocketThatIsNotConnectedHasNoPeer) {
  asio::io_context io;
  tcp::socket loose(io);
  loose.open(tcp::v4());
  EXPECT_EQ(loopback_peer_owner(static_cast<std::uintptr_t>(loose.native_handle())), SocketOwner::Unknown);
}

}  // namespace
}  // namespace talvoro::os
