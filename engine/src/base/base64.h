#pragma once
// Base64 (RFC 4648): the standard alphabet with fill for MCP image data, the URL-safe alphabet
// without fill for access keys.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes);

// Strict decoding of the standard alphabet in canonical form: length a multiple of 4, "=" only as
// trailing fill, unused bits zero. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace talvoro
