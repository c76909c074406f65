#pragma once
// The header checks in front of the MCP transport: Host, Origin, Accept, Content-Type and the
// protocol version header. Plain functions of header values, so each rule is tested alone.

#include <optional>
#include <string>
#include <string_view>

namespace talvoro::mcp {

enum class HostVerdict { Allowed, Missing, BadEncoding, Invalid, NotAllowed };

// Host must name localhost, 127.0.0.1 or [::1] (any letter case, any port).
HostVerdict check_host(std::optional<std::string_view> host);

// http(s)://localhost, 127.0.0.1 or [::1], with an optional port and nothing else.
bool is_loopback_origin(std::string_view origin);

// Whether an Accept value admits the media type; parameters (q included) are not looked at.
bool accepts_media_type(std::string_view accept, std::string_view type);

// Whether a Content-Type value names application/json, whatever its parameters.
bool is_json_content_type(std::string_view content_type);

// The 400 body for an MCP-Protocol-Version header that is refused; nothing when it passes.
std::optional<std::string> protocol_header_refusal(std::optional<std::string_view> value);

// Visible ASCII (32-126) and tab only.
bool is_visible_ascii(std::string_view text);

}  // namespace talvoro::mcp
