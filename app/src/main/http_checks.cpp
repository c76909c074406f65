/*
 * Decides from header text alone whether a request may go on. Host and Origin share one path:
 * `authority_host` splits off brackets and port, checks the characters and lowers the case, then
 * `is_loopback_name` compares the rest with three exact names. The media type checks compare
 * lowered text without parameters, and the protocol check returns the refusal text itself. Nothing
 * is kept between calls.
 */
#include "main/http_checks.h"

#include <algorithm>
#include <cctype>

#include "base/quoting.h"
#include "main/dispatch.h"

namespace talvoro::mcp {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower() is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A registered name or IPv4 address of RFC 3986: unreserved, sub-delims and %-escapes.
bool is_reg_name(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (std::isalnum(static_cast<unsigned char>(c)) ||
        std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos)
      continue;
    // Both hex digits must lie inside the text: in "a%4" the % is at 1, and 1 + 2 < 3 fails, so
    // the name is refused.
    if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

bool is_ipv6_text(std::string_view s) {
  if (s.empty()) return false;
  // Only the characters are checked, not the form of an address: "1:2" passes here and is turned
  // down later by the exact comparison with "::1".
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

// Splits "host[:port]" / "[v6][:port]" into the host without brackets; nothing when malformed.
std::optional<std::string> authority_host(std::string_view text) {
  std::string_view host, rest;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!is_ipv6_text(host)) return std::nullopt;
  } else {
    auto colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    if (!is_reg_name(host)) return std::nullopt;
  }
  if (!rest.empty()) {
    // Six characters are the colon and five digits: ":8080" and a bare ":" pass, ":123456" does
    // not. The port's value is not looked at.
    if (rest.front() != ':' || !all_digits(rest.substr(1)) || rest.size() > 6) return std::nullopt;
  }
  return lower(host);
}

bool is_loopback_name(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

}  // namespace

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

HostVerdict check_host(std::optional<std::string_view> host) {
  if (!host) return HostVerdict::Missing;
  if (!is_visible_ascii(*host)) return HostVerdict::BadEncoding;
  auto name = authority_host(*host);
  if (!name) return HostVerdict::Invalid;
  return is_loopback_name(*name) ? HostVerdict::Allowed : HostVerdict::NotAllowed;
}

bool is_loopback_origin(std::string_view origin) {
  std::string text = lower(trim(origin));
  // `rest` points into `text`, so `text` must stay alive and unchanged until the host is split
  // off.
  std::string_view rest = text;
  if (rest.substr(0, 7) == "http://")
    rest.remove_prefix(7);
  else if (rest.substr(0, 8) == "https://")
    rest.remove_prefix(8);
  else
    return false;
  // A path after the host is refused too: "localhost/" fails because a slash is not allowed in a
  // host name.
  auto host = authority_host(rest);
  return host && is_loopback_name(*host);
}

bool accepts_media_type(std::string_view accept, std::string_view type) {
  std::string wanted = lower(type);
  std::string wanted_family = wanted.substr(0, wanted.find('/')) + "/*";
  std::size_t pos = 0;
  // With `<=`, an empty value or the end after a last comma still gives one empty item, which
  // names no media type.
  while (pos <= accept.size()) {
    auto comma = accept.find(',', pos);
    std::string_view item =
        accept.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    item = trim(item.substr(0, item.find(';')));
    std::string media = lower(item);
    if (media == wanted || media == wanted_family || media == "*/*") return true;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return false;
}

bool is_json_content_type(std::string_view content_type) {
  return lower(trim(content_type.substr(0, content_type.find(';')))) == "application/json";
}

std::optional<std::string> protocol_header_refusal(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  if (!is_visible_ascii(*value))
    return std::string("Bad Request: Invalid MCP-Protocol-Version header encoding");
  // Compared without surrounding blanks, while the message echoes the value as it came, passed
  // through `echo_cut`.
  if (!is_supported_protocol_version(trim(*value)))
    return "Bad Request: Unsupported MCP-Protocol-Version: " + echo_cut(*value);
  return std::nullopt;
}

}  // namespace talvoro::mcp
