// The stdio bridge: its input-line table, the reading of answer bodies, the start-up wait, and
// whole runs against an in-process server.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/bridge_lines.h"
#include "os/clock.h"
#include "support/eventually.h"
#include "support/test_server.h"

namespace talvoro::bridge {
namespace {

TEST(BridgeInput, LineTable) {
  const std::vector<std::pair<std::string, InputKind>> cases = {
      {"", InputKind::Skip},
      {" \t ", InputKind::Skip},
      {"\xC2\xA0\xE2\x80\x83", InputKind::Skip},  // no-break space and em space
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", InputKind::Initialize},
      {R"( {"method":"initialize"} )", InputKind::Initialize},
      {R"({"method":"Initialize","id":1})", InputKind::Other},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", InputKind::Other},
      {"[1,2]", InputKind::Other},
      {"7", InputKind::Other},
      {R"({"a":1}{"b":2})", InputKind::ParseError},
      {R"({"a":)", InputKind::ParseError},
      {"not json", InputKind::ParseError},
      {std::string(128, '[') + std::string(128, ']'), InputKind::Other},
      {std::string(129, '[') + std::string(129, ']'), InputKind::ParseError},
  };
  for (const auto& [line, kind] : cases) {
    SCOPED_TRACE(line);
    Json message;
    EXPECT_EQ(classify_input_line(line, message), kind);
  }
}

std::vector<std::string> read_answer(bool stream, const std::vector<std::string>& lines, bool end = true) {
  std::vector<std::string> out;
  AnswerReader reader(stream, [&](const std::string& text) { out.push_back(text); });
  for (const auto& l : lines) reader.line(l);
  if (end) reader.end();
  return out;
}

TEST(BridgeAnswers, EventStreamVariants) {
  using V = std::vector<std::string>;
  EXPECT_EQ(read_answer(true, {"data: {\"a\":1}", ""}), V{"{\"a\":1}"});
  EXPECT_EQ(read_answer(true, {"data: [1,", "data: 2]", ""}), V{"[1,\n2]"});
  EXPECT_EQ(read_answer(true, {"data:{\"x\":1}", ""}), V{"{\"x\":1}"});
  EXPECT_EQ(read_answer(true, {"data:  two", ""}), V{" two"});
  EXPECT_EQ(
      read_answer(true, {"id: 0-0", "retry: 3000", "data:", "", ":", "", "event: message", "data: 1", ""}),
      V{"1"});
  EXPECT_EQ(read_answer(true, {"data: last"}), V{"last"});
  EXPECT_EQ(read_answer(true, {"data:    ", ""}), V{"   "});
  // An event goes out when its empty line arrives, before the stream ends.
  EXPECT_EQ(read_answer(true, {"data: 1", "", "data: 2"}, false), V{"1"});
  EXPECT_EQ(read_answer(false, {"{\"a\":", "1}"}), V{"{\"a\":1}"});
  EXPECT_EQ(read_answer(false, {}), V{});
  EXPECT_EQ(read_answer(false, {"  "}), V{});
  EXPECT_EQ(relayed_text("{ \"b\" : [ 1, 2 ], \"a\" : null }"), R"({"b":[1,2],"a":null})");
  EXPECT_EQ(relayed_text("   "), "");
  EXPECT_EQ(relayed_text("  not json \n"), "not json");
}

TEST(BridgeEndpoint, PortOfTheUrl) {
  EXPECT_EQ(port_of_endpoint("http://127.0.0.1:9000/mcp"), 9000);
  EXPECT_EQ(port_of_endpoint("http://127.0.0.1:+9000/mcp"), 9000);
  EXPECT_EQ(port_of_endpoint("http://127.0.0.1:0/mcp"), 0);
  EXPECT_EQ(port_of_endpoint("http://127.0.0.1:65536/mcp"), 8765);
  EXPECT_EQ(port_of_endpoint("http://127.0.0.1:90a0/mcp"), 8765);
  EXPECT_EQ(port_of_endpoint("http://localhost:9000/mcp"), 8765);
}

TEST(BridgeStart, NeverUpEndsWithItsLineAfterTheWait) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  // A port with no listener: the probe is refused at once and the wait runs on the manual clock.
  std::uint16_t port;
  {
    testing::TestServer closed;
    port = closed.port();
  }
  int starts = 0;
  std::istringstream in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                        "\n");
  std::ostringstream out, err;
  BridgeEnvironment env;
  env.endpoint_url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  env.access_key = [] { return testing::kTestKey; };
  env.start_server = [&] { ++starts; };
  env.input = &in;
  env.output = &out;
  env.errors = &err;
  auto before = clock.now();
  EXPECT_EQ(run_bridge(env), 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(err.str(), "talvoro bridge: talvoro app did not start on port " + std::to_string(port) + "\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_GE(clock.now() - before, std::chrono::seconds(20));
}

class BridgeRun : public ::testing::Test {
 protected:
  testing::TestServer server;
  // The bridge of a client whose streams the test drives, reaching the test's server.
  BridgeEnvironment environment(std::istream& in, std::ostream& out, std::ostream& err) {
    BridgeEnvironment env;
    env.endpoint_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
    env.access_key = [] { return testing::kTestKey; };
    env.start_server = [] {};
    env.input = &in;
    env.output = &out;
    env.errors = &err;
    return env;
  }
  std::string run(const std::string& input, const std::string& key = testing::kTestKey,
                  std::string* errors = nullptr) {
    std::istringstream in(input);
    std::ostringstream out, err;
    BridgeEnvironment env;
    env.endpoint_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
    env.access_key = [key] { return key; };
    env.start_server = [] { ADD_FAILURE() << "the server runs; nothing to start"; };
    env.input = &in;
    env.output = &out;
    env.errors = &err;
    EXPECT_EQ(run_bridge(env), 0);
    if (errors)
      *errors = err.str();
    else
      EXPECT_EQ(err.str(), "");
    return out.str();
  }
  static std::vector<Json> lines(const std::string& text) {
    std::vector<Json> out;
    std::istringstream s(text);
    std::string l;
    while (std::getline(s, l)) out.push_back(Json::parse(l));
    return out;
  }
};

TEST_F(BridgeRun, SessionAndVersionCarryOverFromInitialize) {
  std::string input =
      testing::initialize_body("2025-06-18") + "\r\n" +
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" + " \t\n" +
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"k":"v"}}})";
  auto out = lines(run(input));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(out[1]["id"], 2);
  EXPECT_EQ(out[1]["result"]["content"][0]["text"], R"({"k":"v"} from test-client)");
}

TEST_F(BridgeRun, ParseErrorsAndRefusalsBecomeLines) {
  std::string input = "{truncated\n" + std::string(R"({"jsonrpc":"2.0","id":7,"method":"ping"})") + "\n" +
                      R"({"jsonrpc":"2.0","method":"notifications/nothing"})" + "\n";
  auto text = run(input);
  auto out = lines(text);
  ASSERT_EQ(out.size(), 2u) << text;
  EXPECT_EQ(out[0].dump(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  // No session yet: the server refuses the ping, the notification's refusal writes nothing.
  EXPECT_EQ(out[1]["id"], 7);
  EXPECT_EQ(out[1]["error"]["code"], -32603);
  EXPECT_EQ(out[1]["error"]["message"], "talvoro answered HTTP 400: Bad Request: Session ID is required");
}

TEST_F(BridgeRun, WrongKeyShowsTheServersRefusal) {
  auto out = lines(run(testing::initialize_body() + "\n", std::string(43, 'z')));
  ASSERT_EQ(out.size(), 1u);
  std::string message = out[0]["error"]["message"];
  EXPECT_EQ(message.rfind("talvoro answered HTTP 401: {\"error\":\"Talvoro: no access key", 0), 0u)
      << message;
}

TEST_F(BridgeRun, InvalidUtf8EndsTheInputAndSaysSo) {
  std::string input =
      testing::initialize_body() + "\n" + "\xFF\xFE\n" + R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\n";
  std::string err;
  auto out = lines(run(input, testing::kTestKey, &err));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["id"], 1);
  EXPECT_EQ(err, "talvoro bridge: line 2 of standard input is not UTF-8; reading stops\n");
}

// A line longer than the server's largest body is answered for the id it names, without being
// kept, and the lines after it are read as usual.
TEST_F(BridgeRun, OverlongLineIsAnsweredForItsIdAndReadingGoesOn) {
  const std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  // A JSON string of exactly the limit is still forwarded (the server refuses it: not a message).
  std::string at_limit = "\"" + std::string(kMaxLineBytes - 2, 's') + "\"";
  // As the SDK writes a request: its id after the parameters.
  std::string large_call = R"({"method":"tools/call","params":{"name":"type_text","arguments":{"text":")" +
                           std::string(kMaxLineBytes, 't') + R"("}},"jsonrpc":"2.0","id":"call-9"})";
  std::string input = testing::initialize_body() + "\n" + std::string(kMaxLineBytes + 1, '[') + "\n" +
                      at_limit + "\r\n" + large_call + "\n" + ping + "\n";
  auto out = lines(run(input));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].dump(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request too large"}})");
  EXPECT_EQ(out[2].dump(),
            R"({"jsonrpc":"2.0","id":"call-9","error":{"code":-32600,"message":"request too large"}})");
  EXPECT_EQ(out[3]["id"], 3);
  EXPECT_EQ(out[3]["result"].dump(), "{}");
}

TEST(BridgeLines, IdOfALineTooLongToKeep) {
  const std::vector<std::pair<std::string, Json>> cases = {
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"x":"y)", 12},
      {R"({"method":"m","params":{"id":5,"a":[{"id":6}]},"jsonrpc":"2.0","id":"s\"1"})", "s\"1"},
      {R"( { "id" : null , "method":"m")", nullptr},
      {R"({"params":{"text":"\"id\":4, \\"},"id":-7})", -7},
      {R"({"idx":1,"id":2})", 2},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(text);
    LineIdScanner scanner;
    for (char c : text) scanner.feed(c);
    ASSERT_TRUE(scanner.id());
    EXPECT_EQ(*scanner.id(), id);
  }
  // No id to be had: a notification, an id still open where the line was cut, an id that is no
  // id, a line that is no object.
  for (std::string text : {R"({"method":"notifications/x","params":{}})", R"({"method":"m","id":12)",
                           R"({"id":{"a":1},"method":"m"})", R"({"id":1.5,"method":"m"})", R"([{"id":1}])"}) {
    SCOPED_TRACE(text);
    LineIdScanner scanner;
    for (char c : text) scanner.feed(c);
    EXPECT_FALSE(scanner.id());
  }
}

TEST(BridgeLines, LengthLimitTable) {
  const std::vector<std::tuple<std::string, LineRead, std::string>> cases = {
      {"abcd\n", LineRead::Line, "abcd"}, {"abcd\r\n", LineRead::Line, "abcd"},
      {"abcde\n", LineRead::TooLong, ""}, {"abcd\r\r\n", LineRead::TooLong, ""},
      {"last", LineRead::Line, "last"},   {"", LineRead::End, ""},
      {"\n", LineRead::Line, ""},
  };
  for (const auto& [text, kind, kept] : cases) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    std::string line = "old";
    EXPECT_EQ(read_input_line(*in.rdbuf(), line, 4), kind);
    EXPECT_EQ(line, kept);
  }
}

// Output that the test reads while the bridge still writes it.
class SharedOutput : public std::streambuf {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  int overflow(int c) override {
    std::lock_guard lock(mutex_);
    if (c != traits_type::eof()) text_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Input whose first part is there at once and whose second part comes only once released, as a
// client that writes more after it has seen the first calls arrive.
class TwoPartInput : public std::streambuf {
 public:
  TwoPartInput(std::string first, std::string second) : parts_{std::move(first), std::move(second)} {}
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      if (next_ == parts_.size()) return traits_type::eof();
      if (next_ == 1) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return released_; });
      }
      std::string& part = parts_[next_++];
      setg(part.data(), part.data(), part.data() + part.size());
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::string> parts_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
};

// Forty calls that wait: at most 32 are in the server at once, and a cancellation and a ping sent
// after them are relayed at once instead of waiting for them.
TEST_F(BridgeRun, RequestsUseAtMost32WorkersWhilePingsGoAtOnce) {
  testing::close_gate();
  std::string calls = testing::initialize_body() + "\n";
  for (int id = 100; id < 140; ++id)
    calls += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"gate"}})" + "\n";
  // The cancellation is written once call 100 is in the server: one that overtakes its call is
  // dropped there, as a late one is.
  std::string after = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":100}})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                      "\n";
  TwoPartInput input(calls, after);
  std::istream in(&input);
  SharedOutput output;
  std::ostream out(&output);
  std::ostringstream err;
  BridgeEnvironment env = environment(in, out, err);
  std::thread bridge([&] { EXPECT_EQ(run_bridge(env), 0); });
  EXPECT_TRUE(testing::eventually([&] { return testing::gate_waiters() == 32; }, std::chrono::seconds(30)));
  input.release();
  EXPECT_TRUE(
      testing::eventually([&] { return output.text().find(R"("id":7,"result":{})") != std::string::npos; },
                          std::chrono::seconds(30)));
  // The cancellation ended the stream of call 100 (its tool still waits), which freed one worker
  // for a 33rd call; no more enter.
  EXPECT_TRUE(testing::eventually([&] { return testing::gate_waiters() == 33; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(testing::gate_waiters(), 33);
  testing::open_gate();
  bridge.join();
  // Every call but the cancelled one is answered once the gate opens.
  EXPECT_EQ(lines(output.text()).size(), 1u + 39u + 1u) << output.text();
}

// The server forgets the session (it restarted, or another copy took the port over): the bridge
// initializes again with its client's own initialize, whose answer the client does not see twice,
// and the call that met the 404 is sent once more.
TEST_F(BridgeRun, ANewSessionWhenTheServerForgotOurs) {
  std::string first =
      testing::initialize_body() + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n";
  std::string second = R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                       "\n";
  TwoPartInput input(first, second);
  std::istream in(&input);
  SharedOutput output;
  std::ostream out(&output);
  std::ostringstream err;
  BridgeEnvironment env = environment(in, out, err);
  std::thread bridge([&] { EXPECT_EQ(run_bridge(env), 0); });
  EXPECT_TRUE(
      testing::eventually([&] { return output.text().find(R"("id":1,"result")") != std::string::npos; }));
  server.server().transport().close_all_sessions();
  ASSERT_EQ(server.server().transport().session_count(), 0u);
  input.release();
  bridge.join();
  auto got = lines(output.text());
  ASSERT_EQ(got.size(), 2u) << output.text();
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_EQ(got[1].dump(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_EQ(server.server().transport().session_count(), 1u);
  EXPECT_EQ(err.str(), "");
}

TEST(BridgeUnreachable, ServerGoneWhileRunning) {
  std::uint16_t port;
  auto server = std::make_unique<testing::TestServer>();
  port = server->port();
  std::istringstream in(testing::initialize_body() + "\n");
  std::ostringstream out, err;
  BridgeEnvironment env;
  env.endpoint_url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  env.access_key = [&] {
    server.reset();  // the server ends right after the bridge found it up
    return testing::kTestKey;
  };
  env.start_server = [] {};
  env.input = &in;
  env.output = &out;
  env.errors = &err;
  EXPECT_EQ(run_bridge(env), 0);
  auto reply = Json::parse(out.str());
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("talvoro is not reachable: ", 0), 0u);
}

}  // namespace
}  // namespace talvoro::bridge
