// The server-side work of one tools/list: building the catalogue and writing the answer.
#include <future>

#include <benchmark/benchmark.h>

#include "main/dispatch.h"
#include "main/json_writer.h"
#include "tools/router.h"

namespace {

using talvoro::mcp::Json;

void BM_BuildToolRouter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(talvoro::tools::build_tool_router());
}
BENCHMARK(BM_BuildToolRouter);

void BM_ToolsListAnswer(benchmark::State& state) {
  talvoro::mcp::BlockingPool pool(1);
  talvoro::mcp::SessionHandler handler([] { return talvoro::tools::build_tool_router(); }, pool);
  const Json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}};
  for (auto _ : state) {
    std::string text;
    handler.handle_mcp_request(
        request, {}, [&](Json r) { text = talvoro::mcp::compact_json(r); }, [] { return false; });
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ToolsListAnswer);

}  // namespace
