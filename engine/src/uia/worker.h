#pragma once
// The "uia" worker: the only thread that talks to UI Automation. Other threads send it scans and
// jobs over one channel and wait for the answer on a reply channel of their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/role_words.h"
#include "filters/elements.h"
#include "os/uia.h"
#include "uia/channel.h"

namespace talvoro::uia {

using os::WindowHandle;

// The worker's state, handed to every walk and job.
struct UiaContext {
  std::unique_ptr<os::uia::Automation> automation;  // holds the one cache request
  RoleWords role_words;
  WordSet skipped_roles;
  WordSet interactive_roles;
  WordSet container_roles;
  WordSet own_overlay_classes;
  // Windows already recognised as our own overlays; only the walk adds to it.
  std::unordered_set<WindowHandle> own_overlay_windows;
  // The last filtering of each window's elements, reused while what it filtered is the same: a
  // rescan after an action mostly finds the window as it was.
  struct FilterMemo {
    std::vector<RawElement> input;
    std::vector<RawElement> output;
    std::size_t read_size = 0;  // the elements read the last time
  };
  std::unordered_map<WindowHandle, FilterMemo> filter_memo;
  // A control type's word and where the fixed sets put it, found once: a walk asks for every one
  // of thousands of elements.
  struct RoleFacts {
    std::string_view role;
    bool skipped = false;
    bool interactive = false;
    bool container = false;
  };
  std::unordered_map<std::int32_t, RoleFacts> role_facts;
};

struct UiaWindowResult {
  std::vector<UiaElement> elements;
  SharedLiveElements live;
  WindowHandle hwnd;
};

struct ScanRequest {
  std::vector<WindowHandle> window_handles;
  std::unordered_set<WindowHandle> kept;  // walked without the covered-element test
  std::uint32_t element_limit = 3000;
  ReplySender<std::vector<UiaWindowResult>> reply;
};

// A one-shot piece of work run on the worker with its context. `wanted` tells whether anybody
// still waits for it: a job whose caller has given up is skipped, since acting unseen would make
// the caller's retry act twice.
class UiaJob {
 public:
  UiaJob(std::function<void(UiaContext&)> run, std::function<bool()> wanted = {})
      : run_(std::move(run)), wanted_(std::move(wanted)) {}
  bool wanted() const { return !wanted_ || wanted_(); }
  void operator()(UiaContext& context) { run_(context); }

 private:
  std::function<void(UiaContext&)> run_;
  std::function<bool()> wanted_;
};

using UiaRequest = std::variant<ScanRequest, UiaJob>;
using RequestSender = Sender<UiaRequest>;

using AutomationFactory =
    std::function<tl::expected<std::unique_ptr<os::uia::Automation>, os::uia::ComStatus>()>;
using LogSink = std::function<void(const std::string&)>;

class UiaWorker {
 public:
  // Starts the thread "uia". A detached worker is never joined; an owned one is joined when the
  // object goes, after its sender has been dropped.
  static Result<std::unique_ptr<UiaWorker>> start(AutomationFactory factory, LogSink log, bool detached);
  ~UiaWorker();

  RequestSender sender() const;

 private:
  UiaWorker() = default;
  mutable std::mutex mutex_;
  RequestSender sender_;
  std::thread thread_;
};

// A sender of the process-wide worker, started on first use.
Result<RequestSender> uia_job_sender();

// The worker's set-up and request loop; returns when set-up fails or no sender is left.
void uia_worker_loop(Receiver<UiaRequest> receiver, const AutomationFactory& factory, const LogSink& log);

// Builds the context: role sets, automation object, timeouts, cache request.
tl::expected<UiaContext, os::uia::ComStatus> set_up_context(const AutomationFactory& factory);

enum class JobFailure { Unavailable, TimedOut };

// "RuntimeError: UI Automation unavailable" or a "TimeoutError: " text.
std::string job_failure_text(JobFailure failure);

inline constexpr std::chrono::seconds kElementJobTimeout{10};

// Sends `work` as a job on `sender` and waits up to `timeout` for its answer.
template <typename T>
tl::expected<T, JobFailure> run_job(RequestSender& sender, std::function<T(UiaContext&)> work,
                                    std::chrono::nanoseconds timeout = kElementJobTimeout) {
  auto channel = make_reply<T>();
  ReplyReceiver<T> answer = std::move(channel.second);
  // The job holds the only sender, so a worker that drops it unrun closes the reply at once.
  std::function<bool()> wanted = [reply = channel.first] { return reply.receiver_waiting(); };
  UiaJob job([reply = std::move(channel.first),
              work = std::move(work)](UiaContext& context) { reply.send(work(context)); },
             std::move(wanted));
  if (!sender.send(UiaRequest(std::move(job)))) return tl::unexpected(JobFailure::Unavailable);
  auto got = answer.wait_for(timeout);
  if (got) return std::move(*got);
  return tl::unexpected(got.error() == ReplyFailure::TimedOut ? JobFailure::TimedOut
                                                              : JobFailure::Unavailable);
}

template <typename T>
tl::expected<T, JobFailure> run_uia_job(std::function<T(UiaContext&)> work,
                                        std::chrono::nanoseconds timeout = kElementJobTimeout) {
  auto sender = uia_job_sender();
  if (!sender) return tl::unexpected(JobFailure::Unavailable);
  return run_job<T>(*sender, std::move(work), timeout);
}

}  // namespace talvoro::uia
