/*
 * Sends one scan request to the UI Automation worker and waits a limited time for the reply. Under
 * the mutex a walker is free, waiting, or left with a late request whose receiver sits in
 * outstanding_; in the last two cases a new walk fails at once as Busy. The mutex is not held
 * during the wait itself.
 */
#include "map/uia_walk.h"

namespace talvoro::map {

namespace {

os::WindowHandle to_os(WindowHandle w) {
  return os::WindowHandle(static_cast<std::uintptr_t>(w));
}

}  // namespace

UiaWalker::UiaWalker(SenderSource sender, Wait wait) : sender_(std::move(sender)), wait_(std::move(wait)) {}

WalkAnswer UiaWalker::walk(const WalkRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_ || (outstanding_ && outstanding_->pending())) return tl::unexpected(WalkFailure::Busy);
    outstanding_.reset();
    waiting_ = true;
  }
  auto [reply, answer] = uia::make_reply<WalkReply>();
  // Every return after waiting_ is set must go through here, or the walker would answer Busy for
  // good.
  auto done = [&](WalkAnswer result, bool keep_outstanding) {
    std::lock_guard lock(mutex_);
    waiting_ = false;
    // Kept only after a timeout: while this receiver is pending, the next walk knows that the
    // worker still has the request.
    if (keep_outstanding) outstanding_.emplace(std::move(answer));
    return result;
  };

  auto sender = sender_ ? sender_() : Result<uia::RequestSender>(fail(Error::runtime("no uia worker")));
  if (!sender) return done(tl::unexpected(WalkFailure::Unavailable), false);
  std::vector<os::WindowHandle> windows;
  windows.reserve(request.windows.size());
  for (WindowHandle w : request.windows) windows.push_back(to_os(w));
  std::unordered_set<os::WindowHandle> kept;
  for (WindowHandle w : request.kept) kept.insert(to_os(w));
  uia::ScanRequest scan{std::move(windows), std::move(kept), request.element_limit, std::move(reply)};
  if (!sender->send(uia::UiaRequest(std::move(scan))))
    return done(tl::unexpected(WalkFailure::Unavailable), false);

  auto got = wait_ ? wait_(answer, request.timeout) : answer.wait_for(request.timeout);
  if (got) return done(walked_windows(std::move(*got)), false);
  // A closed reply means the worker dropped the request unserved: it has ended.
  if (got.error() == uia::ReplyFailure::Closed) return done(tl::unexpected(WalkFailure::Unavailable), false);
  return done(tl::unexpected(WalkFailure::NoAnswer), true);
}

std::vector<WalkedWindow> walked_windows(WalkReply results) {
  std::vector<WalkedWindow> out;
  out.reserve(results.size());
  for (uia::UiaWindowResult& r : results) {
    WalkedWindow w;
    w.hwnd = r.hwnd.value;
    w.live = std::move(r.live);
    w.elements = std::move(r.elements);
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace talvoro::map
