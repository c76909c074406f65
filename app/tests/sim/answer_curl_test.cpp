// Answer pictures from links, fetched by the development host's real curl from a loopback server
// of the test's own. The address rule is replaced here (loopback is never public).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "answer/picture_source.h"
#include "answer/show_answer.h"
#include "os/curl.h"
#include "os/env.h"
#include "gfx/image_file.h"

namespace talvoro::answer {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kOverLimit = 21u << 20;

// Answers GET requests by their path, one connection at a time, and keeps what it was asked.
class PictureServer {
 public:
  PictureServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    std::vector<std::uint8_t> rgba(32 * 24 * 4, 200);
    picture_ = *gfx::encode_png(rgba, 32, 24, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~PictureServer() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (ec || stop_) continue;
      asio::streambuf head;
      asio::read_until(s, head, "\r\n\r\n", ec);
      if (ec) continue;
      std::string text(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
      std::string target = text.substr(4, text.find(' ', 4) - 4);
      std::string host;
      if (auto at = text.find("\r\nHost: "); at != std::string::npos)
        host = text.substr(at + 8, text.find("\r\n", at + 8) - at - 8);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(host + target);
      }
      std::string answer;
      if (target.starts_with("/pic")) {
        answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                 std::to_string(picture_.size()) + "\r\nConnection: close\r\n\r\n" + picture_;
      } else if (target == "/redirect") {
        answer = "HTTP/1.1 302 Found\r\nLocation: /pic.png\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else if (target == "/big" || target == "/stream") {
        answer = target == "/big" ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kOverLimit) +
                                        "\r\nConnection: close\r\n\r\n"
                                  : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        asio::write(s, asio::buffer(answer), ec);
        const std::string chunk(1 << 20, '\0');
        for (std::size_t sent = 0; sent < kOverLimit && !ec; sent += chunk.size())
          asio::write(s, asio::buffer(chunk), ec);
        continue;
      } else {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
      }
      asio::write(s, asio::buffer(answer), ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::string picture_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Takes every connection and its request, and never answers: a host that hangs.
class SilentServer {
 public:
  SilentServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto s = std::make_unique<tcp::socket>(io_);
        boost::system::error_code ec;
        acceptor_.accept(*s, ec);
        if (!ec) held_.push_back(std::move(s));
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<tcp::socket>> held_;
  std::thread thread_;
};

class AnswerCurl : public ::testing::Test {
 protected:
  AnswerCurl() {
    services_.curl = os::curl_program();
    services_.is_public = [](const IpAddress&) { return true; };
  }
  std::string fetch(const std::string& link) {
    auto got = resolve_answer_picture(services_, link);
    if (!got) return got.error();
    return std::to_string(got->picture.width) + "x" + std::to_string(got->picture.height);
  }

  // No proxy of the machine stands between curl and the server.
  os::ScopedEnvVar no_proxy_{"no_proxy", "*"}, http_proxy_{"http_proxy", std::nullopt},
      all_proxy_{"ALL_PROXY", std::nullopt};
  PictureServer server_;
  PictureServices services_;
  std::string base_ = "http://127.0.0.1:" + std::to_string(server_.port());
};

TEST_F(AnswerCurl, APictureA404AndNoRedirect) {
  if (!std::filesystem::exists(services_.curl)) GTEST_SKIP() << "no curl at " << services_.curl;
  const std::string port = std::to_string(server_.port());
  EXPECT_EQ(fetch(base_ + "/pic.png"), "32x24");
  // Globbing is off: the brackets go out as they stand.
  EXPECT_EQ(fetch(base_ + "/pic[1-2].png"), "32x24");
  const std::string missing = fetch(base_ + "/missing.png");
  EXPECT_TRUE(missing.starts_with("RuntimeError: download failed: curl: (22)")) << missing;
  EXPECT_NE(missing.find("404"), std::string::npos) << missing;
  EXPECT_EQ(fetch(base_ + "/redirect"), "UnidentifiedImageError: cannot identify the picture format");
  EXPECT_EQ(
      server_.requests(),
      (std::vector<std::string>{"127.0.0.1:" + port + "/pic.png", "127.0.0.1:" + port + "/pic[1-2].png",
                                "127.0.0.1:" + port + "/missing.png", "127.0.0.1:" + port + "/redirect"}));
}

TEST_F(AnswerCurl, AHostNameGoesToTheAddressThatWasChecked) {
  if (!std::filesystem::exists(services_.curl)) GTEST_SKIP() << "no curl at " << services_.curl;
  // A name no resolver knows: only the pin takes curl to the server.
  services_.resolve = [](const std::string&,
                         std::uint16_t) -> tl::expected<std::vector<IpAddress>, std::string> {
    return std::vector<IpAddress>{asio::ip::make_address("127.0.0.1")};
  };
  const std::string port = std::to_string(server_.port());
  EXPECT_EQ(fetch("HTTP://pictures.talvoro.invalid:" + port + "/pic.png"), "32x24");
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"pictures.talvoro.invalid:" + port + "/pic.png"}));
}

TEST_F(AnswerCurl, BodiesOverTwentyMegabytesAreRefused) {
  if (!std::filesystem::exists(services_.curl)) GTEST_SKIP() << "no curl at " << services_.curl;
  // With its length announced curl's own limit refuses it; without, whichever limit comes first.
  const std::string announced = fetch(base_ + "/big");
  EXPECT_TRUE(announced.starts_with("RuntimeError: download failed: curl: (63)")) << announced;
  const std::string streamed = fetch(base_ + "/stream");
  EXPECT_TRUE(streamed == "ValueError: picture is larger than 20 MB" ||
              streamed.starts_with("RuntimeError: download failed: curl: (63)"))
      << streamed;
}

TEST_F(AnswerCurl, EightLinksToAHostThatNeverAnswersEndWithinOneLimit) {
  if (!std::filesystem::exists(services_.curl)) GTEST_SKIP() << "no curl at " << services_.curl;
  SilentServer silent;
  std::vector<std::string> links;
  for (int i = 0; i < 7; ++i)
    links.push_back("http://127.0.0.1:" + std::to_string(silent.port()) + "/p" + std::to_string(i) + ".png");
  links.push_back(base_ + "/pic.png");
  AnswerPanelService service;
  service.hold_key = "ralt";
  auto channel = uia::make_channel<AnswerMessage>();
  service.sender = channel.first;
  // Fetched one after another they would take 7 × 20 s; at the same time, one limit.
  const auto started = std::chrono::steady_clock::now();
  tools::StepOutcome o = show_answer_panel(service, services_, "links", links, std::nullopt);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(35));
  EXPECT_NE(o.text.find("(5 chars, 1 picture)"), std::string::npos) << o.text;
  const std::size_t not_shown = o.text.find("\nnot shown: ");
  ASSERT_NE(not_shown, std::string::npos) << o.text;
  std::size_t timed_out = 0;
  for (std::size_t at = not_shown;
       (at = o.text.find("RuntimeError: download failed: curl: (28)", at)) != std::string::npos; ++at)
    ++timed_out;
  EXPECT_EQ(timed_out, 7u) << o.text;
  auto message = channel.second.try_recv();
  ASSERT_TRUE(message && *message);
  ASSERT_EQ((*message)->pictures.size(), 1u);
  EXPECT_EQ((*message)->pictures[0].width, 32u);
}

}  // namespace
}  // namespace talvoro::answer
