// The ordered parse of a request body: a 4 MiB body of one flat object (target: under 100 ms),
// and the same size as one long array for comparison.
#include <string>

#include <benchmark/benchmark.h>

#include "catalogue/json_input.h"

namespace {

constexpr std::size_t kBody = 4'194'304;

std::string flat_object_body() {
  std::string text = "{";
  for (std::size_t i = 0;; ++i) {
    std::string member =
        (i ? ",\"key" : "\"key") + std::to_string(i) + "\":\"value " + std::to_string(i) + "\"";
    if (text.size() + member.size() + 1 > kBody) break;
    text += member;
  }
  return text + "}";
}

std::string flat_array_body() {
  std::string text = "[";
  for (std::size_t i = 0;; ++i) {
    std::string item = (i ? ",\"value " : "\"value ") + std::to_string(i) + "\"";
    if (text.size() + item.size() + 1 > kBody) break;
    text += item;
  }
  return text + "]";
}

void BM_ParseFlatObject4MiB(benchmark::State& state) {
  const std::string body = flat_object_body();
  for (auto _ : state) benchmark::DoNotOptimize(talvoro::tools::parse_json(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseFlatObject4MiB)->Unit(benchmark::kMillisecond);

void BM_ParseFlatArray4MiB(benchmark::State& state) {
  const std::string body = flat_array_body();
  for (auto _ : state) benchmark::DoNotOptimize(talvoro::tools::parse_json(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseFlatArray4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
