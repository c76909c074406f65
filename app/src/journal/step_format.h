#pragma once
// The JSON form of one step ({"click": "Save"}, {"press": {"keys": "ctrl+s"}}) as `do` batches,
// recipes and the journal write it, and the test for screen element ids.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace talvoro::steps {

struct Step {
  std::string name;             // one of the step actions, aliases resolved
  nlohmann::ordered_json args;  // an object, members in the order written
  bool operator==(const Step&) const = default;
};

// Checks the step's shape, action name and argument names; the values are read when it runs. The
// failure is a "ValueError: step N: …" text; `number` only names the step in it.
tl::expected<Step, std::string> parse_step(std::size_t number, const nlohmann::ordered_json& value);

// "w3", "e12", "t2", "v4", "13.7", "13.t2", "13.v4", white space around allowed.
bool is_element_id(std::string_view text);

}  // namespace talvoro::steps
