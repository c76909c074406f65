/*
 * Owns the thread on which UI Automation requests are served one after another. Starting a worker
 * creates a channel and hands its receiving end to the thread, which builds the automation context
 * there and then loops over jobs and scans until the channel gives no more. A failed setup ends
 * the thread after a log line. Most callers share one process-wide worker and only ever hold a
 * sender.
 */
#include "uia/worker.h"

#include "os/files.h"
#include "os/thread.h"
#include "uia/hresult_text.h"
#include "uia/scan.h"

namespace talvoro::uia {

namespace {

// One thread serves all requests, so an application that does not answer holds up those queued
// behind it; these limits bound that wait.
constexpr std::uint32_t kConnectionTimeoutMs = 2000;
constexpr std::uint32_t kTransactionTimeoutMs = 3000;

}  // namespace

// Either all of the context is ready or the first failing status is returned; nothing half built
// gets out.
tl::expected<UiaContext, os::uia::ComStatus> set_up_context(const AutomationFactory& factory) {
  RoleSets sets = build_role_sets();
  auto automation = factory();
  if (!automation) return tl::unexpected(automation.error());
  // A factory can succeed and still deliver a null pointer, which is turned into an error here.
  if (!*automation) return tl::unexpected(os::uia::ComStatus{std::int32_t(0x80004003u), ""});  // E_POINTER
  // Without IUIAutomation2 the system's own timeouts apply.
  (*automation)->set_timeouts(kConnectionTimeoutMs, kTransactionTimeoutMs);
  // The walk reads cached properties and children, so a context without this request is of no use.
  os::uia::ComStatus cache = (*automation)->build_cache_request();
  if (!cache.ok()) return tl::unexpected(cache);
  UiaContext context;
  context.automation = std::move(*automation);
  context.role_words = uia_role_words();
  context.skipped_roles = std::move(sets.skipped_roles);
  context.interactive_roles = std::move(sets.interactive_roles);
  context.container_roles = std::move(sets.container_roles);
  context.own_overlay_classes = std::move(sets.own_overlay_classes);
  return context;
}

void uia_worker_loop(Receiver<UiaRequest> receiver, const AutomationFactory& factory, const LogSink& log) {
  // Declared first and so destroyed last, after the context with its automation object.
  os::uia::UiaThreadMark mark;
  auto context = set_up_context(factory);
  if (!context) {
    log("talvoro: UI Automation unavailable: " + hresult_text(context.error()));
    receiver.close();
    return;
  }
  // Lives as long as the loop, so a page checked in one scan is not checked again in the next.
  ScanState scan_state;
  while (auto request = receiver.recv()) {
    if (auto* job = std::get_if<UiaJob>(&*request)) {
      // A job no longer wanted is dropped without running.
      if (job->wanted()) (*job)(*context);
    } else {
      // A scan whose caller stopped waiting is not walked: nobody would read the answer, and the
      // requests behind it would wait for nothing.
      auto& scan = std::get<ScanRequest>(*request);
      if (scan.reply.receiver_waiting()) scan.reply.send(serve_scan(*context, scan_state, scan));
    }
  }
}

// Success means only that the thread was launched. Whether UI Automation works is found out later,
// on that thread.
Result<std::unique_ptr<UiaWorker>> UiaWorker::start(AutomationFactory factory, LogSink log, bool detached) {
  auto [sender, receiver] = make_channel<UiaRequest>();
  std::unique_ptr<UiaWorker> worker(new UiaWorker());
  worker->sender_ = std::move(sender);
  try {
    std::thread thread(
        [receiver = std::move(receiver), factory = std::move(factory), log = std::move(log)]() mutable {
          os::set_current_thread_name("uia");
          uia_worker_loop(std::move(receiver), factory, log);
        });
    // A detached thread leaves thread_ empty, so the destructor has nothing to join.
    if (detached)
      thread.detach();
    else
      worker->thread_ = std::move(thread);
  } catch (const std::system_error& e) {
    return fail(Error::runtime(std::string("uia thread could not be started: ") + e.what()));
  }
  return worker;
}

// The sender goes before the join, since the loop ends only when recv() gives nothing; joining
// first would wait on a channel still held open here. The lock is released before the wait.
UiaWorker::~UiaWorker() {
  {
    std::lock_guard lock(mutex_);
    sender_.reset();
  }
  if (thread_.joinable()) thread_.join();
}

RequestSender UiaWorker::sender() const {
  std::lock_guard lock(mutex_);
  return sender_;
}

Result<RequestSender> uia_job_sender() {
  // Initialised once, even with several threads calling at the same time. A failed start is kept
  // as well and is not tried again.
  static const Result<UiaWorker*> worker = []() -> Result<UiaWorker*> {
    auto started = UiaWorker::start([] { return os::uia::create_automation(); },
                                    // The standard error handle, which the window application
                                    // points at its log; the C runtime's stream is not.
                                    [](const std::string& line) { os::write_stderr(line + "\n"); }, true);
    if (!started) return fail(started.error());
    return started->release();  // lives for the rest of the process
  }();
  if (!worker) return fail(worker.error());
  return (*worker)->sender();
}

std::string job_failure_text(JobFailure failure) {
  if (failure == JobFailure::Unavailable) return "RuntimeError: UI Automation unavailable";
  return "TimeoutError: UI Automation did not answer in time";
}

}  // namespace talvoro::uia
