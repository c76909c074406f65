// Typing 1,000 characters with real input on the stand-in desktop: the layer's own CPU time, with
// its designed pauses taken by a manual clock and reported beside it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/utf.h"
#include "config/presence_switch.h"
#include "inputs/real_input.h"
#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/input_journal.h"
#include "os/sim/uia_tree.h"

namespace {

using namespace talvoro;

void BM_TypeTextReal(benchmark::State& state) {
  os::sim::desktop().reset();
  set_emergency_stop(false);
  os::sim::SimWindow editor;
  editor.title = u"Editor";
  editor.rect = {100, 100, 700, 500};
  os::WindowHandle w = os::sim::desktop().add_window(editor);
  auto root = os::sim::make_element(50032, "Editor", {100, 100, 700, 500});
  auto field = os::sim::add_child(root, os::sim::make_element(50004, "Text", {150, 150, 650, 450}));
  field->value_pattern = true;
  field->has_focus = true;
  os::sim::set_element_tree(w, root);
  os::sim::desktop().set_foreground(w);

  // Latin, Cyrillic, a line feed and an emoji now and then, as agents' texts have them.
  const std::u32string pattern = U"Hello, \u043C\u0438\u0440! Line two\n\U0001F600 ";
  std::string text;
  std::size_t chars = 0;
  for (; chars < 1000; ++chars) append_utf8(text, pattern[chars % pattern.size()]);

  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  std::chrono::nanoseconds paused{0};
  for (auto _ : state) {
    os::SteadyTime start = clock.now();
    Result<inputs::TypedText> typed = inputs::type_text_real(text);
    paused += clock.now() - start;
    benchmark::DoNotOptimize(typed);
    state.PauseTiming();
    os::sim::clear_input_journal();
    os::sim::desktop().clear_records();
    {
      std::lock_guard lock(os::sim::element_state_lock());
      field->value.clear();
    }
    state.ResumeTiming();
  }
  state.counters["chars"] = static_cast<double>(chars);
  state.counters["pauses_ms"] =
      std::chrono::duration<double, std::milli>(paused).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TypeTextReal)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
