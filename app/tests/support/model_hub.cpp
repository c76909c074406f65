#include "model_hub.h"

#include <algorithm>
#include <thread>
#include <utility>  // Asio 1.74 uses std::exchange without including it

#include <fmt/format.h>
#include <boost/asio.hpp>

namespace talvoro::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct ModelHub::Net {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
};

namespace {

std::string header_value(const std::string& head, std::string name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  std::size_t from = at + 3 + name.size();
  while (from < head.size() && head[from] == ' ') ++from;
  return head.substr(from, head.find("\r\n", from) - from);
}

void send(tcp::socket& s, const std::string& bytes) {
  boost::system::error_code ec;
  asio::write(s, asio::buffer(bytes), ec);
}

}  // namespace

ModelHub::ModelHub() : net_(new Net) {
  port_ = net_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { run(); });
}

ModelHub::~ModelHub() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  try {
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port_));
  } catch (...) {
  }
  thread_.join();
  delete net_;
}

std::string ModelHub::base() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void ModelHub::serve(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
}

void ModelHub::plan(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  plans_[path].push_back(std::move(answer));
}

std::vector<ModelHub::Request> ModelHub::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ModelHub::run() {
  while (true) {
    tcp::socket socket(net_->io);
    boost::system::error_code ec;
    net_->acceptor.accept(socket, ec);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!ec) answer(&socket);
  }
}

void ModelHub::answer(void* raw) {
  tcp::socket& s = *static_cast<tcp::socket*>(raw);
  asio::streambuf in;
  boost::system::error_code ec;
  asio::read_until(s, in, "\r\n\r\n", ec);
  if (ec) return;
  std::string head(asio::buffers_begin(in.data()), asio::buffers_end(in.data()));
  const std::size_t space = head.find(' ');
  const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
  const std::string range = header_value(head, "Range");
  Answer plan;
  std::string file;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({path, range, header_value(head, "User-Agent")});
    if (auto it = plans_.find(path); it != plans_.end() && !it->second.empty()) {
      plan = std::move(it->second.front());
      it->second.pop_front();
    }
    if (auto it = files_.find(path); it != files_.end()) {
      file = it->second;
      known = true;
    }
  }
  if (plan.before_head) plan.before_head();
  if (plan.kind == Kind::Status || (!known && plan.kind != Kind::Redirect)) {
    const int status = plan.kind == Kind::Status ? plan.status : 404;
    send(s, fmt::format("HTTP/1.1 {} Nope\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope", status));
    return;
  }
  if (plan.kind == Kind::Redirect) {
    send(s,
         fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     plan.location));
    return;
  }
  std::size_t from = 0;
  if (range.starts_with("bytes=") && plan.kind != Kind::IgnoreRange) from = std::stoull(range.substr(6));
  from = std::min(from, file.size());
  const std::string body = file.substr(from);
  const std::string status_line = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  std::string head_out =
      status_line + fmt::format("Content-Length: {}\r\nConnection: close\r\n", body.size());
  if (from > 0)
    head_out += fmt::format("Content-Range: bytes {}-{}/{}\r\n", from, file.size() - 1, file.size());
  send(s, head_out + "\r\n");
  const std::size_t split = std::min(plan.split, body.size());
  switch (plan.kind) {
    case Kind::Cut:
      send(s, body.substr(0, split));
      s.shutdown(tcp::socket::shutdown_both, ec);
      return;
    case Kind::Trickle: {
      send(s, body.substr(0, split));
      for (std::size_t at = split; at < body.size() && !ec; at += plan.step) {
        std::this_thread::sleep_for(plan.every);
        asio::write(s, asio::buffer(body.data() + at, std::min(plan.step, body.size() - at)), ec);
      }
      return;
    }
    case Kind::Stall: {
      send(s, body.substr(0, split));
      // Until the client closes the connection.
      char byte = 0;
      s.read_some(asio::buffer(&byte, 1), ec);
      return;
    }
    default:
      send(s, body.substr(0, split));
      if (plan.before_rest) plan.before_rest();
      send(s, body.substr(split));
  }
}

}  // namespace talvoro::testing
