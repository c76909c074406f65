#pragma once
// The loop's side of send_ui_event: the queue of events and the process-wide cell that holds the
// sending end with the loop's waker.

#include <deque>
#include <memory>
#include <mutex>

#include "os/ui.h"
#include "ui/loop/ui_event.h"

namespace talvoro::ui {

class UiChannel {
 public:
  // False once the receiving end has gone: the event is dropped.
  bool push(UiEvent&& event);
  // Everything queued so far, in order.
  std::deque<UiEvent> take_all();
  bool is_open();
  // The receiving end goes; what is still queued is dropped with its payload.
  void close();

 private:
  std::mutex mutex_;
  std::deque<UiEvent> queue_;
  bool open_ = true;
};

// Puts the channel and the waker into the cell, unless a live loop's channel is there already.
void install_ui_proxy(std::shared_ptr<UiChannel> channel, std::shared_ptr<os::UiWaker> waker);

}  // namespace talvoro::ui
