#pragma once
// The in-memory record of the agent's successful actions per application, written as steps that a
// recipe can replay. Never saved.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvoro::journal {

inline constexpr std::size_t kStepsPerApp = 40;

struct Journal {
  std::mutex lock;
  std::string last_app;
  std::map<std::string, std::vector<nlohmann::ordered_json>, std::less<>> steps_by_app;
  std::map<std::string, std::uint64_t, std::less<>> unnamed_by_app;
};

Journal& journal();

// What an action call becomes as a step, taken before the action runs; none is "no step" (the
// action is counted for its application but not replayable).
std::optional<nlohmann::ordered_json> journal_record_step(std::string_view action,
                                                          const nlohmann::ordered_json& arguments);

}  // namespace talvoro::journal
