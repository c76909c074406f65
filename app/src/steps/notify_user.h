#pragma once
// notify_user: a result or a question for the user on the status pill. A report also ends the
// journal's run in the last application and offers its steps as a recipe draft.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/outcome.h"
#include "presence/presence.h"

namespace talvoro::steps {

tools::StepOutcome notify_user(const nlohmann::ordered_json& arguments);
// The same with the given presence record in place of the process-wide one.
tools::StepOutcome notify_user(presence::Presence& presence, const nlohmann::ordered_json& arguments);

// The newest question for the user and a count of its changes: the window application polls the
// count and shows a Windows notification after a change.
struct AskNotification {
  std::string text;
  std::uint32_t changes = 0;
};
AskNotification ask_notification();

}  // namespace talvoro::steps
