// The server-side work of one tools/list (target: under 20 µs): the dispatch's answer text, and
// that answer put into a session's event stream as the transport does.
#include <benchmark/benchmark.h>

#include "main/dispatch.h"
#include "main/session.h"
#include "tools/router.h"

namespace {

using talvoro::mcp::Json;

void BM_BuildToolRouter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(talvoro::tools::build_tool_router());
}
BENCHMARK(BM_BuildToolRouter);

void BM_ToolsListAnswer(benchmark::State& state) {
  talvoro::mcp::BlockingPool pool(1);
  talvoro::mcp::HeavyCalls heavy(pool);
  talvoro::mcp::SessionHandler handler(
      std::make_shared<const talvoro::mcp::Catalogue>(talvoro::tools::build_tool_router()), pool, heavy);
  const Json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}};
  for (auto _ : state) {
    std::string text;
    handler.handle_mcp_request(
        request, {}, [&](std::string r) { text = std::move(r); }, [] { return false; });
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ToolsListAnswer);

// The request through the session's channel, its answer framed as an event of the request's
// stream, as the transport does it.
void BM_ToolsListThroughSession(benchmark::State& state) {
  talvoro::mcp::BlockingPool pool(1);
  talvoro::mcp::HeavyCalls heavy(pool);
  boost::asio::io_context io;
  talvoro::mcp::TransportTiming timing;
  talvoro::mcp::KeptStreams kept;
  auto session = std::make_shared<talvoro::mcp::Session>(
      "bench", std::make_shared<const talvoro::mcp::Catalogue>(talvoro::tools::build_tool_router()), pool,
      heavy, timing, kept);
  const Json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}};
  for (auto _ : state) {
    auto listener = std::make_shared<talvoro::mcp::StreamListener>(io.get_executor());
    std::uint64_t number = session->open_stream(false, listener);
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          Json message = request;
          std::optional<std::uint64_t> stream = number;
          co_await session->enqueue(message, stream);
        },
        boost::asio::detached);
    io.restart();
    io.run();
    bool ended = false;
    std::string frames = session->take_pending(listener, ended);
    session->detach(number, listener, true);
    benchmark::DoNotOptimize(frames);
  }
}
BENCHMARK(BM_ToolsListThroughSession);

}  // namespace
