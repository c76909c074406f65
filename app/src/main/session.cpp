#include "main/session.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/quoting.h"
#include "json/json_writer.h"
#include "os/socket.h"

namespace talvoro::mcp {

namespace {

std::string event_id(std::uint64_t stream, std::uint64_t index) {
  return fmt::format("{}-{}", stream, index);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_event_id(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) return std::nullopt;
  std::uint64_t parts[2] = {0, 0};
  std::string_view pieces[2] = {text.substr(0, dash), text.substr(dash + 1)};
  for (int i = 0; i < 2; ++i) {
    if (pieces[i].size() > 18) return std::nullopt;
    for (char c : pieces[i]) {
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return std::pair{parts[0], parts[1]};
}

std::string id_key(const Json& id) {
  return compact_json(id);
}

// The record itself, its map node and its events, roughly.
constexpr std::size_t kRecordOverhead = 160;

std::size_t kept_bytes(const StreamRecord& record) {
  std::size_t bytes = kRecordOverhead + record.events.capacity() * sizeof(record.events[0]);
  for (const auto& [index, frame] : record.events) bytes += frame.capacity();
  return bytes;
}

}  // namespace

void StreamListener::wake() {
  if (!waiting) return;
  asio::post(timer.get_executor(), [self = shared_from_this()] { self->timer.cancel(); });
}

std::string sse_event_frame(std::string_view id, std::string_view data) {
  std::string frame = "id: ";
  frame += id;
  frame += "\ndata: ";
  frame += data;
  frame += "\n\n";
  return frame;
}

Session::Session(std::string id, SharedCatalogue catalogue, BlockingPool& pool, HeavyCalls& heavy,
                 const TransportTiming& timing, KeptStreams& kept)
    : id_(std::move(id)), handler_(std::move(catalogue), pool, heavy), timing_(timing), kept_(kept) {
  created_ = last_event_ = os::clock().now();
}

Session::~Session() {
  forget_all_finished_locked();
}

std::uint64_t Session::open_stream(bool standalone, const std::shared_ptr<StreamListener>& listener) {
  std::lock_guard lock(mutex_);
  return open_stream_locked(standalone, listener);
}

std::uint64_t Session::open_stream_locked(bool standalone, const std::shared_ptr<StreamListener>& listener) {
  std::uint64_t number = next_stream_++;
  StreamRecord& record = streams_[number];
  record.number = number;
  record.standalone = standalone;
  record.listener = listener;
  running_.insert(number);
  // The opening event: an id to resume from and the reconnect time, no message.
  std::uint64_t index = record.next_index++;
  std::string frame =
      fmt::format("id: {}\nretry: {}\ndata:\n\n", event_id(number, index), timing_.retry.count());
  record.events.emplace_back(index, frame);
  listener->pending += frame;
  listener->last_write = os::clock().now();
  if (closed_) listener->ended = true;
  return number;
}

std::optional<std::uint64_t> Session::open_standalone_stream(
    const std::shared_ptr<StreamListener>& listener) {
  std::lock_guard lock(mutex_);
  auto now = os::clock().now();
  for (auto n : std::vector<std::uint64_t>(running_.begin(), running_.end())) {
    StreamRecord& record = streams_[n];
    if (!record.standalone || !record.listener) continue;
    // The old stream's writer may not have seen the hangup yet; its socket stays open while the
    // listener is attached, so looking at it here is safe.
    if (record.listener->socket == 0 || !os::socket_peer_closed(record.listener->socket)) return std::nullopt;
    record.listener->client_gone = true;
    finish_stream_locked(record, now);
  }
  return open_stream_locked(true, listener);
}

asio::awaitable<bool> Session::enqueue(Json& message, const std::optional<std::uint64_t>& stream) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (closed_) co_return false;
    last_event_ = os::clock().now();
    if (channel_.size() < timing_.channel_capacity) {
      channel_.emplace_back(std::move(message), stream);
      bool kick = !drain_scheduled_;
      drain_scheduled_ = true;
      lock.unlock();
      // The session's task runs here when it is idle: one drainer at a time keeps the messages in
      // channel order, and a quick answer needs no hop to another thread.
      if (kick) drain();
      co_return true;
    }
    auto waiter = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    channel_waiters_.push_back(waiter);
    lock.unlock();
    boost::system::error_code ec;
    co_await waiter->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void Session::drain() {
  for (;;) {
    std::pair<Json, std::optional<std::uint64_t>> item;
    std::vector<std::shared_ptr<asio::steady_timer>> waiters;
    {
      std::lock_guard lock(mutex_);
      if (channel_.empty()) {
        drain_scheduled_ = false;
        return;
      }
      item = std::move(channel_.front());
      channel_.pop_front();
      waiters.swap(channel_waiters_);
    }
    for (auto& w : waiters) asio::post(w->get_executor(), [w] { w->cancel(); });
    handle(std::move(item.first), item.second);
  }
}

void Session::handle(Json message, std::optional<std::uint64_t> stream) {
  const bool is_request = message.contains("id") && message.contains("method");
  const std::string method =
      message.contains("method") ? message["method"].get<std::string>() : std::string();
  if (!is_request) {
    if (method == "notifications/cancelled") {
      const Json& params = message.contains("params") ? message["params"] : Json();
      if (params.is_object() && params.contains("requestId")) {
        std::lock_guard lock(mutex_);
        std::string key = id_key(params["requestId"]);
        // One for a request that has already been answered, or never came, is dropped: kept, it
        // would stay for the rest of the session.
        auto it = in_flight_.find(key);
        if (it != in_flight_.end() && !cancelled_.count(key)) {
          cancelled_.insert(key);
          if (it->second) {
            auto record = streams_.find(*it->second);
            if (record != streams_.end()) finish_stream_locked(record->second, os::clock().now());
          }
        }
      }
    }
    return;
  }
  SessionClient client;
  {
    std::lock_guard lock(mutex_);
    if (method == "initialize") {
      const Json& params = message.contains("params") ? message["params"] : Json();
      client_ = SessionClient{};
      Json requested;
      if (params.is_object()) {
        auto v = params.find("protocolVersion");
        if (v != params.end()) requested = *v;
        auto info = params.find("clientInfo");
        if (info != params.end() && info->is_object()) {
          auto name = info->find("name");
          // The session lives as long as its client: a name of megabytes is kept as its start.
          if (name != info->end() && name->is_string())
            client_.client_name = echo_cut(name->get_ref<const std::string&>());
        }
      }
      client_.negotiated_version = negotiated_protocol_version(requested);
      initialized_ = true;
    }
    client = client_;
    in_flight_[id_key(message["id"])] = stream;
  }
  std::weak_ptr<Session> weak = weak_from_this();
  std::string key = id_key(message["id"]);
  auto reply = [weak, stream, key](std::string response) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->in_flight_.erase(key);
      if (self->cancelled_.erase(key)) return;
      if (response.empty()) {
        // Over without an answer: a resumption finds the stream ended.
        if (!stream) return;
        auto record = self->streams_.find(*stream);
        if (record != self->streams_.end()) self->finish_stream_locked(record->second, os::clock().now());
        return;
      }
    }
    if (stream) self->emit(*stream, response, true);
  };
  auto cancelled = [weak, key] {
    auto self = weak.lock();
    return !self || self->request_cancelled(key);
  };
  auto client_gone = [weak, stream] {
    auto self = weak.lock();
    return !self || (stream && self->stream_abandoned(*stream));
  };
  handler_.handle_mcp_request(std::move(message), client, std::move(reply), std::move(cancelled),
                              std::move(client_gone));
}

bool Session::request_cancelled(const std::string& key) {
  std::lock_guard lock(mutex_);
  return closed_ || cancelled_.count(key) > 0;
}

bool Session::stream_abandoned(std::uint64_t stream) {
  std::lock_guard lock(mutex_);
  if (closed_) return true;
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second.finished) return true;
  const std::shared_ptr<StreamListener>& listener = it->second.listener;
  if (!listener || listener->client_gone) return true;
  // The writer may not have seen the hangup yet; the socket stays open while the listener is
  // attached, so looking at it here is safe.
  return listener->socket != 0 && os::socket_peer_closed(listener->socket);
}

void Session::emit(std::uint64_t stream, std::string_view data, bool last) {
  std::lock_guard lock(mutex_);
  emit_locked(stream, data, last);
}

void Session::emit_locked(std::uint64_t stream, std::string_view data, bool last) {
  auto now = os::clock().now();
  last_event_ = now;
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second.finished) return;
  StreamRecord& record = it->second;
  std::uint64_t index = record.next_index++;
  std::string frame = sse_event_frame(event_id(stream, index), data);
  if (record.listener) record.listener->pending += frame;
  // Kept for a resumption only until the whole stream has reached its client.
  record.events.emplace_back(index, std::move(frame));
  if (last)
    finish_stream_locked(record, now);
  else if (record.listener)
    record.listener->wake();
}

void Session::finish_stream_locked(StreamRecord& record, os::SteadyTime now) {
  if (record.finished) return;
  record.finished = true;
  record.finished_at = now;
  running_.erase(record.number);
  finished_.emplace_back(now, record.number);
  record.kept = kept_bytes(record);
  kept_.add(record.kept);
  if (record.listener) {
    record.listener->ended = true;
    record.listener->wake();
    record.listener.reset();
  }
  while (finished_.size() > timing_.finished_streams_kept) {
    std::uint64_t oldest = finished_.front().second;
    finished_.pop_front();
    forget_locked(oldest);
  }
}

void Session::forget_locked(std::uint64_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  kept_.remove(it->second.kept);
  streams_.erase(it);
}

void Session::forget_all_finished_locked() {
  for (const auto& [at, number] : finished_) forget_locked(number);
  finished_.clear();
}

std::vector<std::pair<os::SteadyTime, std::uint64_t>> Session::finished_streams() {
  std::lock_guard lock(mutex_);
  return {finished_.begin(), finished_.end()};
}

void Session::forget_finished(std::uint64_t stream) {
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(finished_.begin(), finished_.end(), [&](const auto& f) { return f.second == stream; });
  if (it == finished_.end()) return;
  finished_.erase(it);
  forget_locked(stream);
}

bool Session::busy() {
  std::lock_guard lock(mutex_);
  return !in_flight_.empty() || !channel_.empty();
}

void Session::detach(std::uint64_t stream, const std::shared_ptr<StreamListener>& listener, bool delivered) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  if (delivered && it->second.finished) {
    StreamRecord& record = it->second;
    record.events.clear();
    record.events.shrink_to_fit();
    const std::size_t now_kept = kept_bytes(record);
    kept_.remove(record.kept - now_kept);
    record.kept = now_kept;
  }
  if (it->second.listener != listener) return;
  it->second.listener.reset();
  // The standalone stream exists only while a client holds it.
  if (it->second.standalone) finish_stream_locked(it->second, os::clock().now());
}

Session::Resume Session::resume(std::string_view last_event_id,
                                const std::shared_ptr<StreamListener>& listener, std::uint64_t& number) {
  auto parsed = parse_event_id(last_event_id);
  if (!parsed) return Resume::Unknown;
  std::lock_guard lock(mutex_);
  auto it = streams_.find(parsed->first);
  if (it == streams_.end()) return Resume::Unknown;
  StreamRecord& record = it->second;
  number = record.number;
  for (const auto& [index, frame] : record.events)
    if (index > parsed->second) listener->pending += frame;
  listener->last_write = os::clock().now();
  if (record.finished || closed_) {
    if (listener->pending.empty()) return Resume::Nothing;
    listener->ended = true;
    return Resume::Attached;
  }
  if (record.listener) {
    record.listener->ended = true;
    record.listener->wake();
  }
  record.listener = listener;
  return Resume::Attached;
}

std::string Session::take_pending(const std::shared_ptr<StreamListener>& listener, bool& ended) {
  std::lock_guard lock(mutex_);
  std::string out;
  out.swap(listener->pending);
  ended = listener->client_gone || listener->ended;
  // Until its writer has looked here once, nothing needs waking: it will look anyway.
  listener->waiting = !ended;
  return out;
}

void Session::mark_client_gone(const std::shared_ptr<StreamListener>& listener) {
  std::lock_guard lock(mutex_);
  listener->client_gone = true;
  listener->wake();
}

bool Session::client_gone(const std::shared_ptr<StreamListener>& listener) {
  std::lock_guard lock(mutex_);
  return listener->client_gone;
}

bool Session::sweep(os::SteadyTime now) {
  std::lock_guard lock(mutex_);
  if (closed_) return true;
  bool expired =
      now - last_event_ > timing_.session_idle || (!initialized_ && now - created_ > timing_.initialize_wait);
  if (expired) {
    closed_ = true;
    for (auto n : std::vector<std::uint64_t>(running_.begin(), running_.end()))
      finish_stream_locked(streams_[n], now);
    // Nothing can resume a stream of a session that has ended.
    forget_all_finished_locked();
    for (auto& w : channel_waiters_) asio::post(w->get_executor(), [w] { w->cancel(); });
    channel_waiters_.clear();
    return true;
  }
  while (!finished_.empty() && now - finished_.front().first >= timing_.finished_stream_kept) {
    std::uint64_t oldest = finished_.front().second;
    finished_.pop_front();
    forget_locked(oldest);
  }
  for (auto n : running_) {
    StreamRecord& record = streams_[n];
    if (record.listener && now - record.listener->last_write >= timing_.keep_alive) {
      record.listener->pending += ":\n\n";
      record.listener->last_write = now;
      record.listener->wake();
    }
  }
  return false;
}

void Session::close(std::string_view unanswered) {
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (!unanswered.empty()) {
    // A client waiting for an answer learns now that none will come, rather than when its own
    // time limit runs out.
    for (const auto& [key, stream] : in_flight_) {
      if (!stream || cancelled_.count(key)) continue;
      Json response = Json::object();
      response["jsonrpc"] = "2.0";
      response["id"] = Json::parse(key, nullptr, false);
      response["error"] = Json{{"code", -32603}, {"message", unanswered}};
      emit_locked(*stream, compact_json(response), true);
    }
  }
  auto now = os::clock().now();
  for (auto n : std::vector<std::uint64_t>(running_.begin(), running_.end()))
    finish_stream_locked(streams_[n], now);
  forget_all_finished_locked();
  for (auto& w : channel_waiters_) asio::post(w->get_executor(), [w] { w->cancel(); });
  channel_waiters_.clear();
}

void Session::end_standalone_streams() {
  std::lock_guard lock(mutex_);
  auto now = os::clock().now();
  for (auto n : std::vector<std::uint64_t>(running_.begin(), running_.end()))
    if (streams_[n].standalone) finish_stream_locked(streams_[n], now);
}

bool Session::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

os::SteadyTime Session::last_event() {
  std::lock_guard lock(mutex_);
  return last_event_;
}

}  // namespace talvoro::mcp
