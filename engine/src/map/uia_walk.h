#pragma once
// A scan's walk request on a "uia" worker.

#include <optional>
#include <vector>

#include "map/ports.h"
#include "uia/worker.h"

namespace talvoro::map {

// One answer per window in request order; none when the worker is gone, drops the reply or does
// not answer within the request's timeout.
std::optional<std::vector<WalkedWindow>> walk_through(uia::RequestSender& sender, const WalkRequest& request);

std::vector<WalkedWindow> walked_windows(const std::vector<uia::UiaWindowResult>& results);

}  // namespace talvoro::map
