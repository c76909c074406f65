/*
 * Sends small pieces of work along the two roads a tool call can take, run_step_tool and
 * run_presence_tool, and checks the answer, whether the work ran and whether the engine counted
 * activity. Failures the work returns become tool results marked as errors, while exceptions
 * become JSON-RPC errors with a task number. The roads share one engine whose count keeps growing,
 * so the checks compare differences.
 */
#include "tools/road.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/switches.h"
#include "map/engine_state.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

enum class Road { Step, Presence };
// Fails returns a failed outcome, Throws raises a std::exception with a message, and ThrowsNothing
// raises a plain int, which has no message to pass on.
enum class Work { Done, Fails, Throws, ThrowsNothing };

// Flattens both kinds of answer into one string so the table can hold them. A tool result must
// carry at least one content item, or at(0) throws.
std::string text_of(const CallOutcome& outcome) {
  if (auto* e = std::get_if<JsonRpcError>(&outcome)) return std::to_string(e->code) + " " + e->message;
  const ToolResult& r = std::get<ToolResult>(outcome);
  return std::string(r.is_error ? "error " : "ok ") + r.content.at(0).at("text").get<std::string>();
}

StepOutcome do_work(Work work) {
  switch (work) {
    case Work::Done:
      return StepOutcome::done("worked");
    case Work::Fails:
      return StepOutcome::failed("LookupError: no such thing");
    case Work::Throws:
      throw std::runtime_error("map lock poisoned");
    case Work::ThrowsNothing:
      // Not derived from std::exception, so only a catch-all handler stops it and the answer ends
      // after "failed".
      throw 7;
  }
  return {};
}

// An engine whose capture is always awake: only the activity count matters here.
map::Engine& quiet_engine() {
  // Built on first use and kept for the rest of the process, so agent_calls carries over from case
  // to case.
  static map::Engine engine([] {
    map::MapPorts ports;
    ports.exchange_dormant = [](bool) { return false; };
    ports.keep_capture_active = [] {};
    return ports;
  }());
  return engine;
}

std::uint64_t activity_count() {
  // The count belongs to the engine context and is read under its lock. The guard lasts until the
  // value has been copied out.
  std::lock_guard lock(quiet_engine().context.lock);
  return quiet_engine().context.agent_calls;
}

TEST(ToolRoad, Scenarios) {
  struct Case {
    Road road;
    std::string tool;
    bool paused;
    Work work;
    std::string answer;  // "<code> <message>" for a JSON-RPC error, else "ok|error <text>"
    bool work_ran;
    std::uint64_t activity;
  } cases[] = {
      {Road::Step, "click", false, Work::Done, "ok worked", true, 1},
      {Road::Step, "click", false, Work::Fails,
       "error Error executing tool click: LookupError: no such thing", true, 1},
      // The step executor refuses during a pause; the road itself only notes the activity.
      {Road::Step, "click", true, Work::Done, "ok worked", true, 1},
      {Road::Step, "drag", false, Work::Throws, "-32603 task <n> failed: map lock poisoned", true, 1},
      {Road::Step, "drag", false, Work::ThrowsNothing, "-32603 task <n> failed", true, 1},
      {Road::Presence, "read_text", false, Work::Done, "ok worked", true, 1},
      {Road::Presence, "read_text", false, Work::Fails,
       "error Error executing tool read_text: LookupError: no such thing", true, 1},
      {Road::Presence, "app_notes", true, Work::Done,
       "error Error executing tool app_notes: PermissionError: talvoro is paused by the user (a click on the "
       "on-screen pill, or Resume in the Talvoro window, resumes). Wait for the user.",
       false, 0},
      {Road::Presence, "save_recipe", false, Work::Throws, "-32603 task <n> failed: map lock poisoned", true,
       1},
  };
  for (const auto& c : cases) {
    set_pause_flag(c.paused);
    std::uint64_t activity_before = activity_count();
    bool ran = false;
    // Records that the road really called the work, which the answer alone cannot prove. A paused
    // presence tool must be refused before this point.
    auto work = [&] {
      ran = true;
      return do_work(c.work);
    };
    CallOutcome outcome;
    if (c.road == Road::Step) {
      // The road has to hand the tool name and the arguments to the executor unchanged, which the
      // callback checks before working.
      outcome = run_step_tool(quiet_engine(), c.tool, Json{{"target", "3.4"}},
                              [&](std::string_view action, const Json& args) {
                                EXPECT_EQ(action, c.tool);
                                EXPECT_EQ(args, (Json{{"target", "3.4"}}));
                                return work();
                              });
    } else {
      outcome = run_presence_tool(quiet_engine(), c.tool, Json{{"app", "x.exe"}}, work);
    }
    std::string answer = text_of(outcome);
    // Task numbers differ from run to run, so the digits are replaced: "task 12 failed" becomes
    // "task <n> failed". The 5 is the length of "task ", and only answers with code -32603 are
    // touched.
    if (auto at = answer.find("task "); at != std::string::npos && answer.starts_with("-32603")) {
      std::size_t end = answer.find_first_not_of("0123456789", at + 5);
      answer.replace(at + 5, end - at - 5, "<n>");
    }
    EXPECT_EQ(answer, c.answer) << c.tool;
    EXPECT_EQ(ran, c.work_ran) << c.tool;
    EXPECT_EQ(activity_count() - activity_before, c.activity) << c.tool;
  }
  // The flag outlives the test, so a pause must not be left on for whatever runs next.
  set_pause_flag(false);
}

TEST(ToolRoad, TaskNumbersAreDistinct) {
  // Both calls throw the same text, so only the task number can make the two messages differ.
  auto a = std::get<JsonRpcError>(run_task([]() -> int { throw std::runtime_error("x"); }));
  auto b = std::get<JsonRpcError>(run_task([]() -> int { throw std::runtime_error("x"); }));
  EXPECT_NE(a.message, b.message);
}

}  // namespace
}  // namespace talvoro::tools
