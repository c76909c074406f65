// Arguments as the server hands them to the catalogue: in the order the request wrote them, and
// each number in the form it was written in.
#include <gtest/gtest.h>

#include "support/test_server.h"
#include "tools/router.h"

namespace talvoro::testing {
namespace {

using Json = nlohmann::ordered_json;

std::string call_error(TestServer& server, const std::string& session, const std::string& arguments) {
  std::string body = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"wait","arguments":)" +
                     arguments + "}}";
  auto r = http_exchange(server.port(), request_text("POST", "/mcp", mcp_headers(session), body));
  EXPECT_EQ(r.status, 200) << r.body;
  auto messages = stream_messages(r.body);
  if (messages.size() != 1 || !messages[0].contains("error")) return "no error: " + r.body;
  EXPECT_EQ(messages[0]["error"]["code"], -32602);
  return messages[0]["error"]["message"].get<std::string>();
}

TEST(ToolCallThroughServer, ArgumentsKeepTheirOrderAndNumberForms) {
  mcp::ServerSetup setup = test_setup();
  setup.build_router = tools::build_tool_router;
  TestServer server(std::move(setup));
  std::string session = open_session(server.port());
  struct Case {
    std::string arguments;
    std::string error;
  } cases[] = {
      {R"({"timeout":"x","gone":2})", R"(invalid type: string "x", expected f64)"},
      {R"({"gone":2,"timeout":"x"})", "invalid type: integer `2`, expected a boolean"},
      {R"({"since":-0})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"since":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {R"({"text":"a","text":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(server, session, c.arguments), "failed to deserialize parameters: " + c.error)
        << c.arguments;
  }
}

}  // namespace
}  // namespace talvoro::testing
