#pragma once
// A scan's walk request on a "uia" worker.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "map/ports.h"
#include "uia/worker.h"

namespace talvoro::map {

using WalkReply = std::vector<uia::UiaWindowResult>;

// Sends scan requests to one worker, at most one outstanding: while the worker still holds a request
// whose scan stopped waiting (queued behind a long job, or in a slow walk), a new scan does not queue
// another one behind it and wait its full time, but goes on without UI Automation at once.
class UiaWalker {
 public:
  using SenderSource = std::function<Result<uia::RequestSender>()>;
  // Waits for the reply up to the timeout; the default waits on the process clock.
  using Wait = std::function<tl::expected<WalkReply, uia::ReplyFailure>(uia::ReplyReceiver<WalkReply>&,
                                                                        std::chrono::nanoseconds)>;

  explicit UiaWalker(SenderSource sender, Wait wait = {});
  WalkAnswer walk(const WalkRequest& request);

 private:
  SenderSource sender_;
  Wait wait_;
  std::mutex mutex_;
  bool waiting_ = false;
  std::optional<uia::ReplyReceiver<WalkReply>> outstanding_;
};

std::vector<WalkedWindow> walked_windows(WalkReply results);

}  // namespace talvoro::map
