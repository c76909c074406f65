#include "map/engine_state.h"

namespace talvoro::map {

EngineState engine_state_default() {
  return EngineState{};
}

Engine::Engine(MapPorts p) : ports(std::move(p)), state(engine_state_default()), context(os::clock().now()) {}

namespace {
std::atomic<Engine*> created_engine{nullptr};
}

Engine& engine() {
  static Engine* const the_engine = [] {
    auto* e = new Engine(default_map_ports());
    created_engine.store(e);
    return e;
  }();
  return *the_engine;
}

Engine* engine_if_created() {
  return created_engine.load();
}

void publish_map_figures_locked(Engine& engine) {
  MapFigures f;
  f.scans = engine.state.scans;
  f.map_seq = engine.state.map.seq;
  if (const auto& info = engine.state.info) {
    f.elements = info->elements.size();
    f.last_scan_ms = info->scan_ms;
  }
  std::lock_guard lock(engine.figures_lock);
  engine.figures = f;
}

MapFigures map_figures(Engine& engine) {
  std::lock_guard lock(engine.figures_lock);
  return engine.figures;
}

std::string window_id_for(ScannerContext& context, WindowHandle window) {
  auto found = context.window_ids.find(window);
  if (found != context.window_ids.end()) return found->second;
  std::string id = "w" + std::to_string(++context.window_counter);
  context.window_ids.emplace(window, id);
  return id;
}

std::string window_id_of(const ScannerContext& context, WindowHandle window) {
  auto found = context.window_ids.find(window);
  return found == context.window_ids.end() ? std::string() : found->second;
}

std::string window_id_locked(Engine& engine, WindowHandle window) {
  std::lock_guard lock(engine.context.lock);
  return window_id_for(engine.context, window);
}

WindowHandle acted_window(Engine& engine) {
  std::lock_guard lock(engine.context.lock);
  return engine.context.acted;
}

std::string window_text_for(Engine& engine, WindowHandle window) {
  std::lock_guard lock(engine.context.lock);
  auto found = engine.context.window_texts.find(window);
  return found == engine.context.window_texts.end() ? std::string() : found->second;
}

std::optional<WindowHandle> element_seen_lookup(Engine& engine, const std::string& id) {
  std::lock_guard lock(engine.context.lock);
  auto found = engine.context.seen_elements.find(id);
  if (found == engine.context.seen_elements.end()) return std::nullopt;
  return found->second;
}

std::string_view uia_miss_text(WalkFailure miss) {
  switch (miss) {
    case WalkFailure::NoAnswer:
      return "UI Automation did not answer";
    case WalkFailure::Unavailable:
      return "UI Automation unavailable";
    case WalkFailure::Busy:
      return "UI Automation busy with an earlier scan";
  }
  return "UI Automation unavailable";
}

std::vector<std::string> commit_scan_locked(Engine& engine, std::vector<ScannedWindow> windows,
                                            std::vector<ScannedElement> elements, WindowHandle fg,
                                            const std::unordered_set<WindowHandle>& unread) {
  std::lock_guard lock(engine.context.lock);
  ScannerContext& context = engine.context;
  return commit_scan(
      engine.state.map, std::move(windows), std::move(elements), fg,
      [&](WindowHandle w) { return window_id_for(context, w); },
      [&](WindowHandle w) { return window_id_of(context, w); }, unread);
}

}  // namespace talvoro::map
