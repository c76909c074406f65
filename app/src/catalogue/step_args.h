#pragma once
// Reading a step's JSON arguments into its action's record. A bad value is the step's failure,
// not a protocol error: "ValueError: ACTION: READER TEXT".

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "catalogue/args.h"
#include "catalogue/outcome.h"

namespace talvoro::tools {

template <typename Args>
tl::expected<Args, StepOutcome> parse_step_args(std::string_view action,
                                                const nlohmann::ordered_json& value) {
  Result<Args> args = read_args<Args>(value);
  if (args) return std::move(*args);
  return tl::unexpected(
      StepOutcome::failed("ValueError: " + std::string(action) + ": " + args.error().message));
}

}  // namespace talvoro::tools
