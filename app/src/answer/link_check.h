#pragma once
// Links of answer pictures: the host and port a link names, the rule that only public network
// addresses are fetched, the system's name resolver, and the download program's arguments, which
// pin a checked address so that a second lookup cannot lead elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <tl/expected.hpp>

namespace talvoro::answer {

using IpAddress = boost::asio::ip::address;

struct LinkTarget {
  std::string host;  // without the brackets of an IPv6 address; empty when the link names none
  std::uint16_t port = 0;
};

// After "://" the authority runs to the first "/", "?" or "#"; user information up to its last
// "@" is dropped; "[…]" holds an IPv6 host, and digits after the last ":" the port. A missing or
// unusable port is the scheme's: 443 for https, 80 otherwise.
LinkTarget link_target(std::string_view link);

// Not public: IPv4 0/8, 10/8, 127/8, 100.64/10, 169.254/16, 172.16/12, 192.168/16 and 224 and
// above; IPv6 ::/96 (the unspecified and loopback addresses among them), fc00::/7, fe80::/10 and
// ff00::/8. IPv4-mapped (::ffff:0:0/96), NAT64 (64:ff9b::/96) and 6to4 (2002::/16) addresses are
// judged by the IPv4 address they carry.
bool is_public_address(const IpAddress& address);

// The host's addresses in the order the system's resolver gives them; its reason on failure.
tl::expected<std::vector<IpAddress>, std::string> resolve_host(const std::string& host, std::uint16_t port);

// The download program's arguments after its name: fixed limits, no globbing, no redirects (a
// redirect would reach an address nobody checked), then for a host name the pin to `pin`
// (bracketed when IPv6), then the link as written.
std::vector<std::string> curl_arguments(std::string_view link, const LinkTarget& target,
                                        const std::optional<IpAddress>& pin);

// The address of an IP literal host; none for a host name.
std::optional<IpAddress> literal_address(const std::string& host);

}  // namespace talvoro::answer
