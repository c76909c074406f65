#pragma once
// One job of an action on the "uia" worker, waited for on its own reply channel with a deadline
// counted from the send.

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "map/engine_state.h"
#include "uia/channel.h"
#include "uia/worker.h"

namespace talvoro::act {

enum class JobMiss { Unavailable, TimedOut };

// "RuntimeError: UI Automation unavailable" or "TimeoutError: ".
inline std::string job_miss_text(JobMiss miss) {
  return miss == JobMiss::Unavailable ? "RuntimeError: UI Automation unavailable" : "TimeoutError: ";
}

template <typename T>
tl::expected<T, JobMiss> run_act_job(map::Engine& engine, std::function<T(uia::UiaContext&)> work,
                                     std::chrono::nanoseconds timeout) {
  auto channel = uia::make_reply<T>();
  uia::ReplySender<T> reply = std::move(channel.first);
  uia::ReplyReceiver<T> answer = std::move(channel.second);
  std::function<bool()> wanted = [reply] { return reply.receiver_waiting(); };
  uia::UiaJob job([reply = std::move(reply),
                   work = std::move(work)](uia::UiaContext& context) { reply.send(work(context)); },
                  std::move(wanted));
  if (!engine.ports.send_uia_job || !engine.ports.send_uia_job(std::move(job)))
    return tl::unexpected(JobMiss::Unavailable);
  // A job dropped unrun closes the channel: no answer will come, which counts as none in time.
  auto got = answer.wait_for(timeout);
  if (!got) return tl::unexpected(JobMiss::TimedOut);
  return std::move(*got);
}

}  // namespace talvoro::act
