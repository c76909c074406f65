// The request dispatch of one session: version negotiation, the method table, tools/list and
// tools/call with its activity record and most recent client.
#include <future>

#include <gtest/gtest.h>

#include "activity/activity_log.h"
#include "activity/last_client.h"
#include "main/dispatch.h"
#include "support/test_server.h"

namespace talvoro::mcp {
namespace {

using testing::test_router;

// Each test gets its own pool and handler, while the activity log and the last client are reached
// through free functions and outlive the fixture. The tests therefore look at the newest entry and
// not at totals.
class DispatchTest : public ::testing::Test {
 protected:
  // The other two members are built from the pool, so it must be declared before them, and it is
  // destroyed after them.
  BlockingPool pool{4};
  HeavyCalls heavy{pool};
  SessionHandler handler{std::make_shared<const Catalogue>(test_router()), pool, heavy};

  // Sends one request and blocks until the handler answers, on whichever thread that happens. The
  // promise takes a single answer: a second would throw, and none at all would leave the test
  // waiting for ever. The request is taken by value because missing members are filled in here.
  Json ask(Json request, SessionClient client = {}) {
    std::promise<std::string> answer;
    request["jsonrpc"] = "2.0";
    if (!request.contains("id")) request["id"] = 1;
    handler.handle_mcp_request(
        request, client, [&](std::string r) { answer.set_value(std::move(r)); }, [] { return false; });
    return Json::parse(answer.get_future().get());
  }
  // Without args the arguments member is left out altogether, which is a different request from
  // one with an empty object.
  Json call(const std::string& name, std::optional<Json> args, SessionClient client = {}) {
    Json params{{"name", name}};
    if (args) params["arguments"] = *args;
    return ask(Json{{"method", "tools/call"}, {"params", params}}, client);
  }
  // A session whose initialize asked for `version`.
  static SessionClient client(std::string version, std::string name = "tester") {
    // Holds the agreed version, not the asked one: client("2026-07-28") is a session of
    // 2025-11-25.
    return SessionClient{negotiated_protocol_version(version), std::move(name)};
  }
  // The members a request under the newer protocol carries.
  static Json newer_meta() {
    return Json{{"_meta",
                 {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                  {"io.modelcontextprotocol/clientCapabilities", Json::object()}}}};
  }
};

// The three older versions asked for here are echoed. The other values, even the number 42, get
// 2025-11-25 and no error; so does 2026-07-28, which the tests below reach through a request's
// _meta instead.
TEST_F(DispatchTest, InitializeNegotiatesTheVersion) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {"2025-06-18", "2025-06-18"}, {"2024-11-05", "2024-11-05"}, {"2025-11-25", "2025-11-25"},
      {"2026-07-28", "2025-11-25"}, {"2099-01-01", "2025-11-25"}, {"latest", "2025-11-25"},
      {42, "2025-11-25"},
  };
  for (const auto& [asked, answered] : cases) {
    SCOPED_TRACE(asked.dump());
    Json r = ask(Json{{"method", "initialize"},
                      {"params", {{"protocolVersion", asked}, {"capabilities", Json::object()}}}});
    EXPECT_EQ(r["result"]["protocolVersion"], answered);
    // Compared as text, so an extra member or another order fails.
    EXPECT_EQ(r["result"]["capabilities"].dump(), R"({"tools":{}})");
    EXPECT_EQ(r["result"]["serverInfo"].dump(), R"({"name":"talvoro","version":"0.1.0"})");
    EXPECT_EQ(r["result"]["instructions"].get<std::string>().size(), 87u);
  }
}

TEST_F(DispatchTest, UnsupportedMetaVersionIsRefused) {
  // The version shown back is cut like every other echo.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-01-01", "2024-01-01"},
      {std::string(1 << 20, '7'), std::string(256, '7') + "\u2026"},
      {std::string(255, '7') + "\u00e9", std::string(255, '7') + "\u2026"},
  };
  // The last case is 255 + 2 = 257 bytes: a cut at 256 would split the two-byte character, so it
  // goes back to 255 before the ellipsis is added.
  for (const auto& [version, shown] : cases) {
    SCOPED_TRACE(version.size());
    Json r = ask(Json{{"method", "tools/list"},
                      {"params", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", version}}}}}});
    EXPECT_EQ(r["error"]["code"], -32022);
    EXPECT_EQ(r["error"]["message"], "Unsupported protocol version");
    // Filled in the order of the answer, since the dumps are compared as text and Json keeps the
    // order of insertion.
    Json data = Json::object();
    data["requested"] = shown;
    data["supported"] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
    EXPECT_EQ(r["error"]["data"].dump(), data.dump());
  }
}

TEST_F(DispatchTest, NewerProtocolNeedsBothMetaMembers) {
  // The error names what is missing: here one member, and further down both, joined by a comma,
  // for server/discover without _meta.
  Json r = ask(Json{{"method", "tools/list"},
                    {"params", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"}}}}}});
  EXPECT_EQ(r["error"]["code"], -32602);
  EXPECT_NE(r["error"]["message"].get<std::string>().find("io.modelcontextprotocol/clientCapabilities"),
            std::string::npos);
  Json discover = ask(Json{{"method", "server/discover"}});
  EXPECT_NE(discover["error"]["message"].get<std::string>().find(
                "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"),
            std::string::npos);
}

TEST_F(DispatchTest, MethodTable) {
  for (std::string method : {"prompts/list", "resources/list", "logging/setLevel", "completion/complete",
                             "tasks/get", "skills/list", "resources/templates/list", "something/else"}) {
    SCOPED_TRACE(method);
    Json r = ask(Json{{"method", method}}, client("2025-06-18"));
    // The message is the bare method name, with nothing added.
    EXPECT_EQ(r["error"].dump(), (Json{{"code", -32601}, {"message", method}}.dump()));
  }
  EXPECT_EQ(ask(Json{{"method", "ping"}}, client("2025-06-18"))["result"].dump(), "{}");
  // A client that offered the newer version was answered 2025-11-25 and speaks that: ping works.
  EXPECT_EQ(ask(Json{{"method", "ping"}}, client("2026-07-28"))["result"].dump(), "{}");
  // The request's _meta outranks the session: ping is refused as a newer request although this
  // session agreed on 2025-11-25.
  EXPECT_EQ(ask(Json{{"method", "ping"}, {"params", newer_meta()}}, client("2026-07-28"))["error"]["code"],
            -32601);
  // Long names are cut at 256 bytes, on a character boundary.
  const std::vector<std::pair<std::string, std::string>> names = {
      {std::string(256, 'm'), std::string(256, 'm')},
      {std::string(257, 'm'), std::string(256, 'm') + "\u2026"},
      {std::string(1 << 20, 'm'), std::string(256, 'm') + "\u2026"},
      {std::string(255, 'm') + "\u00e9", std::string(255, 'm') + "\u2026"},
  };
  // 256 bytes pass whole, while 257 lose their last byte; the ellipsis comes on top of the limit.
  for (const auto& [name, message] : names) {
    EXPECT_EQ(ask(Json{{"method", name}}, client("2025-06-18"))["error"]["message"], message) << name.size();
  }
}

TEST_F(DispatchTest, ToolsListIsSortedAndCarriesTheNewerMembersOnlyWhenNewer) {
  Json older = ask(Json{{"method", "tools/list"}}, client("2025-06-18"))["result"];
  std::vector<std::string> keys;
  for (auto it = older.begin(); it != older.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"resultType", "tools"}));
  EXPECT_EQ(older["resultType"], "complete");
  std::vector<std::string> names;
  for (const auto& t : older["tools"]) names.push_back(t["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"big", "blank", "boom", "echo", "fail", "gate", "pic", "reject"}));
  // blank is at index 1 because the list is sorted; comparing the dump also pins the order of its
  // members.
  EXPECT_EQ(older["tools"][1].dump(),
            R"({"name":"blank","description":"test tool blank","inputSchema":{"type":"object"}})");

  // The session's agreed version decides, not the one its client asked for.
  EXPECT_FALSE(ask(Json{{"method", "tools/list"}}, client("2026-07-28"))["result"].contains("ttlMs"));
  // The reverse of the case above: the session is older, but the request's own _meta brings in
  // ttlMs and cacheScope.
  Json newer = ask(Json{{"method", "tools/list"}, {"params", newer_meta()}}, client("2025-06-18"))["result"];
  keys.clear();
  for (auto it = newer.begin(); it != newer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"resultType", "ttlMs", "cacheScope", "tools"}));
  EXPECT_EQ(newer["ttlMs"], 0);
  EXPECT_EQ(newer["cacheScope"], "public");
}

TEST_F(DispatchTest, ToolCallsAreRecorded) {
  struct Case {
    std::string tool;
    std::optional<Json> args;
    bool ok;
    std::string recorded;
    std::string answer;  // a piece of the JSON-RPC answer
  };
  // Names match by case, so Echo is not found. A failing tool answers with a result whose isError
  // is true, while refused parameters and an abnormal end become JSON-RPC errors. The record keeps
  // text alone: pic joins its two texts with a line break and leaves the image out, and blank
  // succeeds with an empty text.
  const std::vector<Case> cases = {
      {"Echo", Json::object(), false, "tool not found",
       R"("error":{"code":-32602,"message":"tool not found"})"},
      {"echo", std::nullopt, true, "{} from tester", R"("text":"{} from tester")"},
      {"echo", Json{{"a", 1}}, true, R"({"a":1} from tester)", R"("isError":false)"},
      {"pic", Json::object(), true, "first\nsecond", R"("type":"image")"},
      {"fail", Json::object(), false, "Error executing tool fail: ValueError: no", R"("isError":true)"},
      {"reject", Json::object(), false, "failed to deserialize parameters: missing field",
       R"("code":-32602)"},
      {"boom", Json::object(), false, "tool work ended abnormally: exploded", R"("code":-32603)"},
      {"blank", Json::object(), true, "", R"("content":[])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    Json answer = call(c.tool, c.args, client("2025-06-18"));
    EXPECT_NE(answer.dump().find(c.answer), std::string::npos) << answer.dump();
    // The record has to be written before the answer is sent, because call returns as soon as the
    // answer is in.
    auto records = activity::recent_activity(1);
    ASSERT_EQ(records.size(), 1u);
    const auto& last = records.back();
    EXPECT_EQ(last.tool, c.tool);
    EXPECT_EQ(last.ok, c.ok);
    EXPECT_EQ(last.result_text, c.recorded);
    // Omitted arguments are recorded as an empty object.
    EXPECT_EQ(last.arguments, c.args ? c.args->dump() : "{}");
  }
  // The picture counts in the estimate: 12 ASCII characters of text, "{}" and a 3x2 picture.
  call("pic", std::nullopt, client("2025-06-18"));
  EXPECT_EQ(activity::recent_activity(1).back().token_estimate, 4u + 1u + 4u + 1u);
}

TEST_F(DispatchTest, LastClientKeepsTheNameWhenTheNewOneIsEmpty) {
  call("echo", Json::object(), client("2025-06-18", "first-client"));
  auto before = activity::last_client();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->name, "first-client");
  // The tool does not exist and the client gives no name, yet the name from the earlier call must
  // stay.
  call("Unknown", Json::object(), client("2025-06-18", ""));
  auto after = activity::last_client();
  EXPECT_EQ(after->name, "first-client");
  // Not strictly later: two quick calls can read the same clock value.
  EXPECT_GE(after->instant, before->instant);
}

// A call of a tool that does not exist is recorded the same way.
TEST_F(DispatchTest, UnknownToolsAreRecordedAsText) {
  // b comes before a, and a is null: the record must keep both the order sent and the null member.
  Json answer = call("no_such_tool", Json{{"b", 1}, {"a", nullptr}}, client("2025-06-18"));
  EXPECT_EQ(answer["error"]["message"], "tool not found");
  activity::ActivityRecord last = activity::recent_activity(1).back();
  EXPECT_EQ(last.arguments, R"({"b":1,"a":null})");
  // The null member counts: 14 and 16 ASCII characters.
  EXPECT_EQ(last.token_estimate, 4u + 5u + 4u);
}

}  // namespace
}  // namespace talvoro::mcp
