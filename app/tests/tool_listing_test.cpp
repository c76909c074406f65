#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../../engine/tests/test_paths.h"
#include "catalogue/json_input.h"
#include "tools/router.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

std::string golden_listing() {
  std::ifstream in(testing::source_path("app/tests/data/tools_list.json"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolListing, IsTheGoldenListingByteForByte) {
  std::string golden = golden_listing();
  ASSERT_FALSE(golden.empty());
  std::string listed = tool_listing(build_tool_router()).dump();
  EXPECT_EQ(listed, golden);
  // A second build lists exactly the same.
  EXPECT_EQ(tool_listing(build_tool_router()).dump(), listed);
}

TEST(ToolListing, HoldsTheTwentySixToolsInByteOrder) {
  ToolRouter router = build_tool_router();
  ASSERT_EQ(router.size(), 26u);
  EXPECT_EQ(router.begin()->first, "activate_window");
  EXPECT_EQ(router.rbegin()->first, "windows");
  EXPECT_FALSE(find_tool("Screen"));
  EXPECT_FALSE(find_tool("screen "));
  std::optional<Tool> screenshot = find_tool("screenshot");
  ASSERT_TRUE(screenshot);
  EXPECT_EQ(screenshot->description.size(), 441u);
  EXPECT_EQ(find_tool("windows")->input_schema.dump(), R"({"type":"object","properties":{}})");
}

CallOutcome call(std::string_view tool, std::string_view arguments) {
  ToolRouter router = build_tool_router();
  Result<Json> args = parse_json(arguments);
  EXPECT_TRUE(args) << arguments;
  return router.at(std::string(tool)).handler(*args, CallContext{});
}

TEST(ToolCall, ReadsTheRecordBeforeTheBody) {
  struct Case {
    std::string_view tool;
    std::string_view arguments;
    std::string_view rpc_error;    // empty: the call reaches the body
    std::string_view answer = "";  // the body's text
  } cases[] = {
      {"screen", R"({"since":5.0})",
       "failed to deserialize parameters: invalid type: floating point `5.0`, expected i64"},
      {"notify_user", "{}", "failed to deserialize parameters: missing field `message`"},
      {"notify_user", R"({"message":"done"})", "", "indicator is off; tell the user in your reply"},
      {"do", R"({"steps":"open"})",
       R"(failed to deserialize parameters: invalid type: string "open", expected a sequence)"},
      // Keys the record does not know are ignored.
      {"notify_user", R"({"message":"done","since":"no"})", "",
       "indicator is off; tell the user in your reply"},
      {"show_answer", R"({"text":"here","images":"one.png"})",
       R"(failed to deserialize parameters: invalid type: string "one.png", expected a sequence)"},
  };
  for (const Case& c : cases) {
    CallOutcome outcome = call(c.tool, c.arguments);
    if (c.rpc_error.empty()) {
      auto* result = std::get_if<ToolResult>(&outcome);
      ASSERT_NE(result, nullptr) << c.tool << " " << c.arguments;
      EXPECT_FALSE(result->is_error);
      EXPECT_EQ(result->content.dump(), Json::array({{{"type", "text"}, {"text", c.answer}}}).dump());
    } else {
      auto* error = std::get_if<JsonRpcError>(&outcome);
      ASSERT_NE(error, nullptr) << c.tool << " " << c.arguments;
      EXPECT_EQ(error->code, -32602);
      EXPECT_EQ(error->message, c.rpc_error);
    }
  }
}

}  // namespace
}  // namespace talvoro::tools
