#include "tools/road.h"

#include <atomic>

#include <fmt/core.h>

#include "config/switches.h"
#include "map/freshness.h"
#include "presence/presence.h"

namespace talvoro::tools {

std::uint64_t next_task_number() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

JsonRpcError failed_task_error(std::uint64_t task, const std::optional<std::string>& fault) {
  if (fault && !fault->empty()) return JsonRpcError{-32603, fmt::format("task {} failed: {}", task, *fault)};
  return JsonRpcError{-32603, fmt::format("task {} failed", task)};
}

StepOutcome run_step_blocking(map::Engine& engine, std::string_view action,
                              const nlohmann::ordered_json& arguments, const StepExecutor& execute) {
  map::note_agent_activity(engine);
  return execute(action, arguments);
}

CallOutcome run_step_tool(map::Engine& engine, std::string_view tool,
                          const nlohmann::ordered_json& step_arguments, const StepExecutor& execute) {
  auto done = run_task([&] { return run_step_blocking(engine, tool, step_arguments, execute); });
  if (auto* error = std::get_if<JsonRpcError>(&done)) return *error;
  return outcome_to_result(tool, std::get<StepOutcome>(done));
}

StepOutcome run_presence_blocking(map::Engine& engine, std::string_view tool,
                                  const nlohmann::ordered_json& presence_arguments,
                                  const std::function<StepOutcome()>& work) {
  if (is_paused()) return pause_refusal();
  presence::ScopedToolCall call(tool, presence_arguments);
  map::note_agent_activity(engine);
  return work();
}

CallOutcome run_presence_tool(map::Engine& engine, std::string_view tool,
                              const nlohmann::ordered_json& presence_arguments,
                              const std::function<StepOutcome()>& work) {
  auto done = run_task([&] { return run_presence_blocking(engine, tool, presence_arguments, work); });
  if (auto* error = std::get_if<JsonRpcError>(&done)) return *error;
  return outcome_to_result(tool, std::get<StepOutcome>(done));
}

}  // namespace talvoro::tools
