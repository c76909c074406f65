// The walk of a 3,000-element window (a long list and a form) with its filters and name
// disambiguation, per element; and the filters alone on the walked records.

#ifndef _WIN32

#include <benchmark/benchmark.h>

#include "filters/element_filters.h"
#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"
#include "uia/walk.h"
#include "uia/worker.h"

namespace {

using namespace talvoro;
using os::sim::add_child;
using os::sim::make_element;

// 1,000 list rows of an item and one text, and a form of 250 rows of label, field and a
// 'Clear' button that every row repeats: 3,000 elements under a few containers.
struct BigWindow {
  os::WindowHandle window;
  std::size_t elements = 0;

  BigWindow() {
    os::sim::desktop().reset();
    os::sim::SimWindow w;
    w.title = u"Big";
    w.class_name = u"BigClass";
    w.rect = {0, 0, 1900, 1060};
    w.pid = 10;
    window = os::sim::desktop().add_window(std::move(w));
    auto root = make_element(50032, "Big", {0, 0, 1900, 1060});
    auto list = add_child(root, make_element(50008, "Files", {0, 0, 900, 1060}));
    for (int i = 0; i < 1000; ++i) {
      int y = i % 1000;
      auto item =
          add_child(list, make_element(50007, "file" + std::to_string(i) + ".txt", {0, y, 900, y + 1 + 20}));
      item->selected = false;
      item->runtime_id = {42, i};
      add_child(item, make_element(50020, std::to_string(i * 3) + " KB", {600, y, 900, y + 20}));
      elements += 2;
    }
    auto form = add_child(root, make_element(50033, "Form", {900, 0, 1900, 1060}));
    for (int i = 0; i < 250; ++i) {
      int y = (i * 4) % 1040;
      auto row = add_child(form, make_element(50026, "", {900, y, 1900, y + 20}));
      add_child(row, make_element(50020, "Field " + std::to_string(i), {900, y, 1100, y + 20}));
      auto edit = add_child(row, make_element(50004, "Field " + std::to_string(i), {1110, y, 1500, y + 20}));
      edit->value_pattern = true;
      edit->value = "value " + std::to_string(i);
      edit->focusable = true;
      auto clear = add_child(row, make_element(50000, "Clear", {1510, y, 1600, y + 20}));
      clear->invoke_pattern = true;
      elements += 4;
    }
    os::sim::set_element_tree(window, root);
  }
};

void BM_WalkWindow(benchmark::State& state) {
  BigWindow big;
  os::uia::UiaThreadMark mark;
  auto context = uia::set_up_context([] { return os::uia::create_automation(); });
  std::size_t kept = 0;
  for (auto _ : state) {
    auto r = uia::walk_window(*context, big.window, 3000, true);
    kept = r->elements.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * big.elements));
  state.counters["kept"] = double(kept);
  state.counters["ns_per_element"] = benchmark::Counter(
      double(big.elements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkWindow)->Unit(benchmark::kMillisecond);

// The portable filters and disambiguation alone, on the records the walk keeps.
void BM_FilterElements(benchmark::State& state) {
  std::vector<uia::RawElement> list;
  uia::RawElement files{"list", "Files", {}, std::nullopt, {0, 0, 900, 1060}, 0, 1, false, true};
  list.push_back(files);
  for (int i = 0; i < 1000; ++i) {
    list.push_back({"item",
                    "file" + std::to_string(i) + ".txt",
                    {},
                    std::nullopt,
                    {0, i, 900, i + 21},
                    0,
                    2,
                    true,
                    false});
    list.push_back(
        {"text", std::to_string(i * 3) + " KB", {}, std::nullopt, {600, i, 900, i + 20}, 0, 3, false, false});
  }
  for (int i = 0; i < 250; ++i) {
    int y = (i * 4) % 1040;
    list.push_back(
        {"text", "Field " + std::to_string(i), {}, std::nullopt, {900, y, 1100, y + 20}, 0, 3, false, false});
    list.push_back({"edit",
                    "Field " + std::to_string(i),
                    {},
                    "value " + std::to_string(i),
                    {1110, y, 1500, y + 20},
                    0,
                    3,
                    true,
                    false});
    list.push_back({"button", "Clear", {}, std::nullopt, {1510, y, 1600, y + 20}, 0, 3, true, false});
  }
  for (auto _ : state) {
    auto out = filters::filter_elements(list);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * list.size()));
  state.counters["ns_per_element"] = benchmark::Counter(
      double(list.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterElements)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
