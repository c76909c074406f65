#pragma once
// The AI client that made the most recent tool call, for telling whether its window is in front.

#include <optional>
#include <string>

#include "os/clock.h"

namespace talvoro::activity {

struct LastClient {
  std::string name;
  os::SteadyTime instant{};
};

// A non-empty name replaces the stored one; an empty name keeps it. The instant is always now.
void note_last_client(const std::string& name);
std::optional<LastClient> last_client();

}  // namespace talvoro::activity
