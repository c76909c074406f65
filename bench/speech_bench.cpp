// The speech front end and the decoding loop: log-mel features of a full 30 s window on one core,
// and the tiny model's greedy decoding, whose per-token cost is the binding's and the loop's (the
// real model's speed shows only on Windows with its own weights).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "onnx/runtime.h"
#include "os/files.h"
#include "voicemodel/whisper_load.h"
#include "whisper/decode.h"
#include "whisper/features.h"

namespace talvoro {
namespace {

std::vector<float> speech_like(std::size_t n) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    s[i] = 0.3f * std::sin(2.0f * 3.14159265f * 180.0f * t) * std::sin(2.0f * 3.14159265f * 3.0f * t) +
           noise(random);
  }
  return s;
}

void BM_LogMel30s(benchmark::State& state) {
  const std::vector<float> samples = speech_like(whisper::kWindowSamples);
  (void)whisper::mel_filters();
  for (auto _ : state) benchmark::DoNotOptimize(whisper::log_mel_features(samples));
}
BENCHMARK(BM_LogMel30s)->Unit(benchmark::kMillisecond);

// A loud tone in "de" decodes 25 tokens, in "es" one: the difference over 24 is one greedy step.
void BM_TinyDecode(benchmark::State& state, const char* language, int tokens) {
  Result<std::shared_ptr<whisper::WhisperEngine>> engine =
      voicemodel::load_whisper(os::path_from_utf8(TALVORO_TINY_WHISPER), TALVORO_ORT_LIBRARY, true);
  if (!engine) {
    state.SkipWithError(engine.error().text().c_str());
    return;
  }
  std::vector<float> samples(40000, 0.0f);
  for (std::size_t i = 8000; i < 32000; ++i) samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.1728f);
  for (auto _ : state) benchmark::DoNotOptimize(whisper::transcribe(*engine, samples, std::string(language)));
  state.counters["tokens"] = tokens;
}
BENCHMARK_CAPTURE(BM_TinyDecode, de_25_tokens, "de", 25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TinyDecode, es_1_token, "es", 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvoro
