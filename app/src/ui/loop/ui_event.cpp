#include "ui/loop/ui_event.h"

#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

#include "os/clock.h"
#include "os/overlay.h"
#include "os/thread.h"
#include "os/thread_clock.h"
#include "ui/loop/ui_channel.h"

namespace talvoro::ui {

namespace {

struct UiProxy {
  std::mutex mutex;
  std::shared_ptr<UiChannel> channel;
  std::shared_ptr<os::UiWaker> waker;
};

UiProxy& proxy() {
  static UiProxy& p = *new UiProxy;
  return p;
}

constexpr std::chrono::milliseconds kTick{100};

struct ShortThreads {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
};

ShortThreads& short_threads() {
  static ShortThreads& s = *new ShortThreads;
  return s;
}

}  // namespace

UiEvent UiEvent::of(UiEventTag tag) {
  UiEvent e;
  e.tag = tag;
  return e;
}

UiEvent UiEvent::tray_event(const os::TrayEvent& event) {
  UiEvent e;
  e.tag = static_cast<UiEventTag>(static_cast<std::uint8_t>(event.kind));
  e.tray = event;
  return e;
}

UiEvent UiEvent::menu(std::string id) {
  UiEvent e;
  e.tag = UiEventTag::Menu;
  e.menu_id = std::move(id);
  return e;
}

UiEvent UiEvent::show(Page page) {
  UiEvent e;
  e.tag = UiEventTag::Show;
  e.page = page;
  return e;
}

UiEvent UiEvent::run(std::function<void(UiApp&)> closure) {
  UiEvent e;
  e.tag = UiEventTag::RunOnUi;
  e.run_on_ui = std::move(closure);
  return e;
}

bool UiChannel::push(UiEvent&& event) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  queue_.push_back(std::move(event));
  return true;
}

std::deque<UiEvent> UiChannel::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(queue_, {});
}

bool UiChannel::is_open() {
  std::lock_guard lock(mutex_);
  return open_;
}

void UiChannel::close() {
  std::deque<UiEvent> dropped;  // destroyed after the lock
  std::lock_guard lock(mutex_);
  open_ = false;
  dropped.swap(queue_);
}

void install_ui_proxy(std::shared_ptr<UiChannel> channel, std::shared_ptr<os::UiWaker> waker) {
  UiProxy& p = proxy();
  std::lock_guard lock(p.mutex);
  // An ended loop's channel takes no more events; a new loop may take its place.
  if (p.channel && p.channel->is_open()) return;
  p.channel = std::move(channel);
  p.waker = std::move(waker);
}

void send_ui_event(UiEvent event) {
  UiProxy& p = proxy();
  std::lock_guard lock(p.mutex);
  if (!p.channel) return;
  if (p.channel->push(std::move(event))) p.waker->wake();
}

void post_after_delay(std::chrono::milliseconds delay, UiEvent event) {
  os::clock().sleep_for(delay);
  send_ui_event(std::move(event));
}

void start_short_thread(std::function<void()> body) {
  ShortThreads& s = short_threads();
  {
    std::lock_guard lock(s.mutex);
    s.running += 1;
  }
  auto run = [body = std::move(body)] {
    body();
    ShortThreads& threads = short_threads();
    std::lock_guard lock(threads.mutex);
    threads.running -= 1;
    threads.ended.notify_all();
  };
  try {
    // Detached: it ends by itself, and is counted until it does.
    std::thread(std::move(run)).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(s.mutex);
    s.running -= 1;
  }
}

void wait_for_short_threads() {
  ShortThreads& s = short_threads();
  std::unique_lock lock(s.mutex);
  s.ended.wait(lock, [&] { return s.running == 0; });
}

void start_post_after_delay(std::chrono::milliseconds delay, UiEvent event) {
  start_short_thread(
      [delay, event = std::move(event)]() mutable { post_after_delay(delay, std::move(event)); });
}

void post_restart() {
  send_ui_event(UiEvent::of(UiEventTag::Restart));
}

void forward_tray_event(const os::TrayEvent& event) {
  send_ui_event(UiEvent::tray_event(event));
}

void forward_menu_event(const std::string& id) {
  send_ui_event(UiEvent::menu(id));
}

void message_box_worker(MessageBoxJob job) {
  (void)message_box(job.owner, job.text, job.kind);
}

void start_message_box_worker(MessageBoxJob job) {
  start_short_thread([job = std::move(job)]() mutable { message_box_worker(std::move(job)); });
}

void ui_tick_thread() {
  os::set_current_thread_name("ui-tick");
  os::use_real_clock_on_this_thread();
  for (;;) {
    // Close to 100 ms even where the plain sleep ends on the 15.6 ms timer tick.
    if (!os::high_resolution_wait(kTick)) os::clock().sleep_for(kTick);
    send_ui_event(UiEvent::of(UiEventTag::Tick));
  }
}

}  // namespace talvoro::ui
