#pragma once
// One MCP session of the streamable HTTP transport: its handler, its message channel, and the
// event streams it has answered on (kept a while after they finish, for Last-Event-ID).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "main/dispatch.h"
#include "os/clock.h"

namespace talvoro::mcp {

namespace asio = boost::asio;

struct TransportTiming {
  std::chrono::seconds keep_alive{15};
  std::chrono::seconds session_idle{300};
  std::chrono::seconds initialize_wait{60};
  std::chrono::seconds finished_stream_kept{60};
  // What is kept for resumption is bounded besides its time: the newest finished streams of each
  // session, and the bytes of all sessions together; the oldest go first.
  std::size_t finished_streams_kept = 100;
  std::size_t kept_stream_bytes = 16u << 20;
  std::chrono::milliseconds retry{3000};
  std::size_t channel_capacity = 16;
  // A write that has not finished after this long ends its connection: a client that stops
  // reading cannot hold it, nor the server's shutdown, for ever.
  std::chrono::milliseconds write_limit{30'000};
  // How long a shutdown lets open requests finish before it ends their streams.
  // Short: a client whose call is cut learns it within a second.
  std::chrono::milliseconds shutdown_grace{500};
  // How long the head of an answer's event stream waits for the answer to go out with it.
  std::chrono::milliseconds head_grace{50};
};

// The connection end of one event stream: frames waiting to be written and the wake-up of the
// coroutine that writes them. Fields other than `timer` are guarded by the session's mutex.
struct StreamListener : std::enable_shared_from_this<StreamListener> {
  explicit StreamListener(asio::any_io_executor executor)
      : timer(executor, asio::steady_timer::time_point::max()) {}
  // From any thread, with the session's lock held; runs the cancel on the timer's executor, once
  // the writer has looked for frames (before that it needs no wake-up).
  void wake();

  asio::steady_timer timer;
  std::string pending;   // frames ready to write
  bool ended = false;    // write what is pending, then end the response
  bool waiting = false;  // the writer has looked for frames and may wait for more
  bool client_gone = false;
  os::SteadyTime last_write{};
  std::uintptr_t socket = 0;  // the stream's connection, looked at for a hangup
};

// The bytes the finished streams of all sessions keep for resumption, and how much they let go of
// since the transport last looked.
struct KeptStreams {
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> freed{0};
  void add(std::size_t n) { bytes += n; }
  void remove(std::size_t n) {
    bytes -= n;
    freed += n;
  }
};

struct StreamRecord {
  std::uint64_t number = 0;
  bool standalone = false;                                    // the session's own GET stream
  std::vector<std::pair<std::uint64_t, std::string>> events;  // index, frame
  std::uint64_t next_index = 0;
  bool finished = false;
  os::SteadyTime finished_at{};
  std::size_t kept = 0;  // what it counts in KeptStreams once finished
  std::shared_ptr<StreamListener> listener;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::string id, SharedCatalogue catalogue, BlockingPool& pool, HeavyCalls& heavy,
          const TransportTiming& timing, KeptStreams& kept);
  ~Session();

  const std::string& id() const { return id_; }

  // Opens a stream for the answer to a request, or the standalone stream, and returns its
  // number. The opening frame (event id and retry) is queued on the listener.
  std::uint64_t open_stream(bool standalone, const std::shared_ptr<StreamListener>& listener);
  // The standalone stream, unless the session already has one whose client is still there; a
  // client that dropped its stream and asks again at once is not refused for the old one.
  std::optional<std::uint64_t> open_standalone_stream(const std::shared_ptr<StreamListener>& listener);

  // Puts one client message into the session's channel; waits while the channel is full.
  // `stream` is where a request's answer goes. False when the session has ended.
  asio::awaitable<bool> enqueue(Json& message, const std::optional<std::uint64_t>& stream);

  // The writer of a stream is done. `delivered`: the whole finished stream reached the client, so
  // only its place is kept (a resumption finds nothing left); otherwise its events stay for one.
  void detach(std::uint64_t stream, const std::shared_ptr<StreamListener>& listener, bool delivered);

  enum class Resume { Unknown, Nothing, Attached };
  // Attaches `listener` to the stream that holds event `last_event_id` and queues the events after
  // it. Nothing: the stream has finished and no event is left.
  Resume resume(std::string_view last_event_id, const std::shared_ptr<StreamListener>& listener,
                std::uint64_t& number);

  // Everything the writer of `listener` has to write; `ended` when the response is over after it
  // (the stream finished, or the client went away).
  std::string take_pending(const std::shared_ptr<StreamListener>& listener, bool& ended);
  void mark_client_gone(const std::shared_ptr<StreamListener>& listener);
  bool client_gone(const std::shared_ptr<StreamListener>& listener);

  // Timer work, called by the transport's sweep: keep-alives, expiry of streams and of the session.
  // True when the session has expired (it is closed then).
  bool sweep(os::SteadyTime now);

  // Ends every stream; later messages are refused. Requests still in flight are answered with the
  // error `unanswered` first, unless it is empty.
  void close(std::string_view unanswered = {});
  void end_standalone_streams();
  bool closed();
  os::SteadyTime last_event();  // the latest message in either direction
  // Requests whose answer has not been sent yet.
  bool busy();

  // The finished streams still kept, oldest first, and the dropping of one of them.
  std::vector<std::pair<os::SteadyTime, std::uint64_t>> finished_streams();
  void forget_finished(std::uint64_t stream);

 private:
  std::uint64_t open_stream_locked(bool standalone, const std::shared_ptr<StreamListener>& listener);
  void drain();
  void handle(Json message, std::optional<std::uint64_t> stream);
  void emit(std::uint64_t stream, std::string_view data, bool last);
  void emit_locked(std::uint64_t stream, std::string_view data, bool last);
  void finish_stream_locked(StreamRecord& record, os::SteadyTime now);
  void forget_locked(std::uint64_t stream);
  void forget_all_finished_locked();
  bool request_cancelled(const std::string& key);
  // Nobody is there any more to read the stream's answer.
  bool stream_abandoned(std::uint64_t stream);

  const std::string id_;
  SessionHandler handler_;
  const TransportTiming& timing_;
  KeptStreams& kept_;

  std::mutex mutex_;
  bool closed_ = false;
  bool initialized_ = false;
  SessionClient client_;
  os::SteadyTime created_;
  os::SteadyTime last_event_;
  std::deque<std::pair<Json, std::optional<std::uint64_t>>> channel_;
  bool drain_scheduled_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> channel_waiters_;
  std::map<std::uint64_t, StreamRecord> streams_;
  // The timer work looks only at these: running streams, and finished ones in the order they end.
  std::set<std::uint64_t> running_;
  std::deque<std::pair<os::SteadyTime, std::uint64_t>> finished_;
  std::uint64_t next_stream_ = 0;
  // Requests in flight: id (as compact JSON) to the stream of its answer.
  std::map<std::string, std::optional<std::uint64_t>> in_flight_;
  std::set<std::string> cancelled_;  // in flight, and cancelled by the client
};

std::string sse_event_frame(std::string_view id, std::string_view data);

}  // namespace talvoro::mcp
