// The header rules in front of the transport, one value at a time.
#include <gtest/gtest.h>

#include "main/http_checks.h"

namespace talvoro::mcp {
namespace {

TEST(HostCheck, Table) {
  const std::vector<std::pair<std::optional<std::string>, HostVerdict>> cases = {
      {"localhost", HostVerdict::Allowed},
      {"localhost:8765", HostVerdict::Allowed},
      {"LOCALHOST", HostVerdict::Allowed},
      {"127.0.0.1", HostVerdict::Allowed},
      {"127.0.0.1:1", HostVerdict::Allowed},
      {"[::1]:8765", HostVerdict::Allowed},
      {"[::1]", HostVerdict::Allowed},
      {"localhost:", HostVerdict::Allowed},
      {std::nullopt, HostVerdict::Missing},
      {"l\xC3\xB6"
       "calhost",
       HostVerdict::BadEncoding},
      {"", HostVerdict::Invalid},
      {"local host", HostVerdict::Invalid},
      {"localhost:80a", HostVerdict::Invalid},
      {"::1", HostVerdict::Invalid},
      {"[::1", HostVerdict::Invalid},
      {"a@localhost", HostVerdict::Invalid},
      {"127.0.0.2:8765", HostVerdict::NotAllowed},
      {"localhost.example", HostVerdict::NotAllowed},
      {"[::2]", HostVerdict::NotAllowed},
  };
  for (const auto& [host, verdict] : cases) {
    SCOPED_TRACE(host.value_or("<none>"));
    EXPECT_EQ(check_host(host ? std::optional<std::string_view>(*host) : std::nullopt), verdict);
  }
}

TEST(OriginCheck, OnlyLoopbackOrigins) {
  for (std::string ok : {"http://localhost", "https://localhost:3000", "http://127.0.0.1:8765",
                         "http://[::1]:1", "HTTP://LOCALHOST"})
    EXPECT_TRUE(is_loopback_origin(ok)) << ok;
  for (std::string bad : {"null", "http://evil.example", "http://localhost.evil.example", "file://localhost",
                          "http://localhost/path", "http://127.0.0.2", "localhost"})
    EXPECT_FALSE(is_loopback_origin(bad)) << bad;
}

TEST(MediaTypes, AcceptComparesTypesWithoutParameters) {
  EXPECT_TRUE(accepts_media_type("application/json, text/event-stream", "text/event-stream"));
  EXPECT_TRUE(accepts_media_type("Application/JSON;q=0.9", "application/json"));
  EXPECT_TRUE(accepts_media_type("*/*", "text/event-stream"));
  EXPECT_TRUE(accepts_media_type("text/*", "text/event-stream"));
  EXPECT_FALSE(accepts_media_type("application/jsonx", "application/json"));
  EXPECT_FALSE(accepts_media_type("", "application/json"));
  EXPECT_TRUE(is_json_content_type("application/json; charset=utf-8"));
  EXPECT_FALSE(is_json_content_type("text/json"));
}

TEST(ProtocolHeader, Table) {
  EXPECT_FALSE(protocol_header_refusal(std::nullopt));
  EXPECT_FALSE(protocol_header_refusal(std::string_view("2025-06-18")));
  EXPECT_EQ(protocol_header_refusal(std::string_view("2024-10-07")),
            "Bad Request: Unsupported MCP-Protocol-Version: 2024-10-07");
  EXPECT_EQ(protocol_header_refusal(std::string_view("2025-06-18\xFF")),
            "Bad Request: Invalid MCP-Protocol-Version header encoding");
  // A long value is cut like every other echo.
  const std::string long_version(60000, '9');
  EXPECT_EQ(protocol_header_refusal(std::string_view(long_version)),
            "Bad Request: Unsupported MCP-Protocol-Version: " + std::string(256, '9') + "\u2026");
}

}  // namespace
}  // namespace talvoro::mcp
