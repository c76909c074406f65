#include "answer/link_check.h"

#include <array>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace talvoro::answer {

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  // Leading zeros still name a port: "00080" is 80.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

bool public_v4(const boost::asio::ip::address_v4::bytes_type& b) {
  if (b[0] == 0 || b[0] == 10 || b[0] == 127) return false;
  if (b[0] == 100 && (b[1] & 0xC0) == 64) return false;
  if (b[0] == 169 && b[1] == 254) return false;
  if (b[0] == 172 && (b[1] & 0xF0) == 16) return false;
  if (b[0] == 192 && b[1] == 168) return false;
  return b[0] < 224;
}

}  // namespace

LinkTarget link_target(std::string_view link) {
  LinkTarget t;
  const std::size_t scheme_end = link.find("://");
  const std::string_view scheme = link.substr(0, scheme_end == std::string_view::npos ? 0 : scheme_end);
  const bool https = scheme.size() == 5 && (scheme[4] == 's' || scheme[4] == 'S');
  const std::uint16_t fallback = https ? 443 : 80;
  t.port = fallback;
  if (scheme_end == std::string_view::npos) return t;
  std::string_view authority = link.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::optional<std::string_view> digits;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    t.host = std::string(authority.substr(1, close == std::string_view::npos ? close : close - 1));
    if (close != std::string_view::npos && authority.substr(close + 1).starts_with(":"))
      digits = authority.substr(close + 2);
  } else if (std::size_t colon = authority.rfind(':');
             colon != std::string_view::npos && all_digits(authority.substr(colon + 1))) {
    t.host = std::string(authority.substr(0, colon));
    digits = authority.substr(colon + 1);
  } else {
    t.host = std::string(authority);
  }
  if (digits) t.port = port_number(*digits).value_or(fallback);
  return t;
}

bool is_public_address(const IpAddress& address) {
  if (address.is_v4()) return public_v4(address.to_v4().to_bytes());
  const auto b = address.to_v6().to_bytes();
  auto zero = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (b[i] != 0) return false;
    return true;
  };
  auto carried = [&](std::size_t at) {
    return public_v4(boost::asio::ip::address_v4::bytes_type{b[at], b[at + 1], b[at + 2], b[at + 3]});
  };
  if (zero(0, 12)) return false;  // ::/96: unspecified, loopback and the old IPv4-compatible form
  if (zero(0, 10) && b[10] == 0xFF && b[11] == 0xFF) return carried(12);
  // NAT64 (64:ff9b::/96): refusing it would break IPv6-only networks with DNS64.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && zero(4, 12)) return carried(12);
  if (b[0] == 0x20 && b[1] == 0x02) return carried(2);  // 6to4
  if ((b[0] & 0xFE) == 0xFC) return false;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;
  return b[0] != 0xFF;
}

tl::expected<std::vector<IpAddress>, std::string> resolve_host(const std::string& host, std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  boost::system::error_code ec;
  auto results = resolver.resolve(host, std::to_string(port), ec);
  if (ec) return tl::unexpected(ec.message());
  std::vector<IpAddress> out;
  for (const auto& entry : results) out.push_back(entry.endpoint().address());
  if (out.empty()) return tl::unexpected(std::string("no address"));
  return out;
}

std::optional<IpAddress> literal_address(const std::string& host) {
  boost::system::error_code ec;
  IpAddress a = boost::asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return a;
}

std::vector<std::string> curl_arguments(std::string_view link, const LinkTarget& target,
                                        const std::optional<IpAddress>& pin) {
  std::vector<std::string> args = {"-fsS",           "-g",       "--proto", "=http,https", "--max-time", "20",
                                   "--max-filesize", "20971520", "-A",      "talvoro"};
  if (pin) {
    std::string address = pin->is_v6() ? "[" + pin->to_string() + "]" : pin->to_string();
    args.push_back("--resolve");
    args.push_back(target.host + ":" + std::to_string(target.port) + ":" + address);
  }
  args.emplace_back(link);
  return args;
}

}  // namespace talvoro::answer
