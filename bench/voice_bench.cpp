// The push-to-talk hook sees every key of the desktop: its cost for a key that is not the voice
// key, with voice commands on and off (target: under 2 µs per event).
#include <benchmark/benchmark.h>

#include "os/hooks.h"
#include "voice/voice_control.h"
#include "voice/voice_hook.h"

namespace talvoro {
namespace {

void BM_VoiceHookOtherKey(benchmark::State& state) {
  voice::voice_control().enabled.store(state.range(0) != 0);
  os::KeyboardHookEvent e;
  e.vk_code = 0x41;  // A
  bool down = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(voice::voice_key_hook(
        os::kHcAction, down ? os::hook_message::kKeyDown : os::hook_message::kKeyUp, e));
    down = !down;
  }
  voice::voice_control().enabled.store(false);
}
BENCHMARK(BM_VoiceHookOtherKey)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace talvoro
