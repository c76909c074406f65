#include "bridge/headless_start.h"

#include <chrono>
#include <utility>

#include <boost/asio.hpp>

#include "shell/port_handover.h"
#include "shell/single_instance.h"

namespace talvoro::bridge {

namespace {

namespace asio = boost::asio;

constexpr std::chrono::seconds kConnectLimit{2};

// Something accepts connections on the loopback port.
bool port_listened_on(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::steady_timer timer(io, kConnectLimit);
  bool connected = false;
  socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                       [&](const boost::system::error_code& ec) {
                         connected = !ec;
                         timer.cancel();
                       });
  timer.async_wait([&](const boost::system::error_code& ec) {
    boost::system::error_code ignored;
    if (!ec) socket.close(ignored);
  });
  io.run();
  return connected;
}

}  // namespace

bool may_start_headless_copy(std::uint16_t port) {
  return !shell::single_instance_taken() && !shell::handover_underway(port);
}

std::optional<std::string> window_app_without_server(std::uint16_t port) {
  if (!shell::single_instance_taken()) return std::nullopt;
  const std::string p = std::to_string(port);
  if (port_listened_on(port))
    return "the Talvoro window runs but its server does not: \"Server not running: port " + p +
           " is in use. Another program listens on it. Change the port on the Settings page\"";
  return "the Talvoro window runs but its server did not start on port " + p + "; its window says why";
}

}  // namespace talvoro::bridge
