#pragma once
// The worker's request channel (many senders, one receiver, first in first out) and the one-shot
// reply channels that each caller makes for its own request.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <tl/expected.hpp>

#include "os/clock.h"

namespace talvoro::uia {

template <typename T>
class Receiver;

template <typename T>
class Sender {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender& operator=(Sender other) {
    std::swap(state_, other.state_);
    return *this;
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  ~Sender() { reset(); }

  // False when the receiver is gone; the message is dropped then.
  bool send(T message) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(message));
    state_->ready.notify_one();
    return true;
  }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->ready.notify_all();
    }
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class Receiver<T>;
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  std::shared_ptr<State> state_;
};

template <typename T>
class Receiver {
  using State = typename Sender<T>::State;

 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() { close(); }

  // Blocks for the next message; absent once the queue is empty and no sender is left.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

  // The next message when one is queued; never waits.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

  // Later sends fail; queued messages are dropped, and with them their reply senders.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<typename Sender<T>::State>();
  return {Sender<T>(state), Receiver<T>(state)};
}

enum class ReplyFailure { Closed, TimedOut };

template <typename T>
struct ReplyState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

// The sending side of a one-shot reply; copies share one token, and the last copy to go tells the
// waiter that no answer will come.
template <typename T>
class ReplySender {
  struct Token {
    std::shared_ptr<ReplyState<T>> state;
    explicit Token(std::shared_ptr<ReplyState<T>> s) : state(std::move(s)) {}
    Token(const Token&) = delete;
    ~Token() {
      std::lock_guard lock(state->mutex);
      state->sender_gone = true;
      state->ready.notify_all();
    }
  };

 public:
  explicit ReplySender(std::shared_ptr<ReplyState<T>> state)
      : token_(std::make_shared<Token>(std::move(state))) {}

  // False when the waiter has given up; the answer is dropped then.
  bool send(T value) const {
    auto& s = *token_->state;
    std::lock_guard lock(s.mutex);
    if (s.receiver_gone || s.value) return false;
    s.value = std::move(value);
    s.ready.notify_all();
    return true;
  }

  bool receiver_waiting() const {
    auto& s = *token_->state;
    std::lock_guard lock(s.mutex);
    return !s.receiver_gone;
  }

 private:
  std::shared_ptr<Token> token_;
};

template <typename T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplyState<T>> state) : state_(std::move(state)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver() { give_up(); }

  // Waits on the process clock until the answer arrives, the sender is gone, or the deadline.
  tl::expected<T, ReplyFailure> wait_until(os::SteadyTime deadline) {
    std::unique_lock lock(state_->mutex);
    bool done = os::clock().wait_until(lock, state_->ready, deadline,
                                       [&] { return state_->value.has_value() || state_->sender_gone; });
    if (state_->value) return std::move(*state_->value);
    state_->receiver_gone = true;
    return tl::unexpected(done ? ReplyFailure::Closed : ReplyFailure::TimedOut);
  }

  // True once an answer has arrived (the waiter has not taken it yet).
  bool answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->value.has_value();
  }

  // True while the request is still with its server: no answer yet and the sender not gone.
  bool pending() const {
    std::lock_guard lock(state_->mutex);
    return !state_->value && !state_->sender_gone;
  }

  tl::expected<T, ReplyFailure> wait_for(std::chrono::nanoseconds timeout) {
    return wait_until(os::clock().now() + timeout);
  }

 private:
  void give_up() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  std::shared_ptr<ReplyState<T>> state_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply() {
  auto state = std::make_shared<ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace talvoro::uia
