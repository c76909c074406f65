#pragma once
// The road of one tool call after its arguments were read: the work runs behind the pause check
// and the presence bookkeeping, and a fault inside it ends the call with -32603 instead of a
// result. Handlers already run on the server's blocking pool, so the work runs on the calling
// thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "catalogue/args.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"
#include "tools/router.h"

namespace talvoro::tools {

// The next number of the process-wide task counter.
std::uint64_t next_task_number();

// -32603 naming the task and the fault's text, when it had one.
JsonRpcError failed_task_error(std::uint64_t task, const std::optional<std::string>& fault);

// Runs the work as one numbered task; a fault escaping it becomes the -32603 error.
template <typename Work>
auto run_task(Work&& work) -> std::variant<decltype(work()), JsonRpcError> {
  std::uint64_t task = next_task_number();
  try {
    return work();
  } catch (const std::exception& e) {
    return failed_task_error(task, std::string(e.what()));
  } catch (...) {
    return failed_task_error(task, std::nullopt);
  }
}

// The step executor: runs one action by name with its JSON argument object.
using StepExecutor =
    std::function<StepOutcome(std::string_view action, const nlohmann::ordered_json& arguments)>;

// Notes the agent's activity, then runs the step.
StepOutcome run_step_blocking(map::Engine& engine, std::string_view action,
                              const nlohmann::ordered_json& arguments, const StepExecutor& execute);

// The body of the step tools: the record written back as the step's argument object, run as one
// task, the outcome shaped for the tool.
CallOutcome run_step_tool(map::Engine& engine, std::string_view tool,
                          const nlohmann::ordered_json& step_arguments, const StepExecutor& execute);

template <typename Args>
CallOutcome step_tool_body(map::Engine& engine, std::string_view tool, const Args& args,
                           const StepExecutor& execute) {
  return run_step_tool(engine, tool, write_args(args), execute);
}

// The runner of the tools that guard themselves: refuses while paused (nothing noted, nothing
// counted), else counts the call in the presence record, notes the activity and runs the work;
// the count is released also when the work faults.
StepOutcome run_presence_blocking(map::Engine& engine, std::string_view tool,
                                  const nlohmann::ordered_json& presence_arguments,
                                  const std::function<StepOutcome()>& work);

// The body of the tools with a presence runner: the runner as one task, its outcome shaped.
CallOutcome run_presence_tool(map::Engine& engine, std::string_view tool,
                              const nlohmann::ordered_json& presence_arguments,
                              const std::function<StepOutcome()>& work);

}  // namespace talvoro::tools
