#include <gtest/gtest.h>

#include "uia/channel.h"
#include "uia/hresult_text.h"
#include "uia/worker.h"

namespace talvoro::uia {
namespace {

TEST(HresultText, Forms) {
  EXPECT_EQ(hresult_text({std::int32_t(0x80131505u), "Operation timed out. \r\n"}),
            "UIA: Operation timed out. (0x80131505)");
  EXPECT_EQ(hresult_text({std::int32_t(0x80004005u), ""}), "UIA: 0x80004005");
  EXPECT_EQ(hresult_text({std::int32_t(0x8000FFFFu), " \t"}), "UIA: 0x8000FFFF");
}

TEST(ReplyChannel, AnswerClosedAndGivenUp) {
  {
    auto [tx, rx] = make_reply<int>();
    EXPECT_TRUE(tx.send(4));
    EXPECT_FALSE(tx.send(5));
    EXPECT_EQ(rx.wait_for(std::chrono::seconds(1)).value_or(0), 4);
  }
  {
    auto channel = make_reply<int>();
    { auto gone = std::move(channel.first); }
    auto got = channel.second.wait_for(std::chrono::seconds(1));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ReplyFailure::Closed);
  }
  {
    auto [tx, rx] = make_reply<int>();
    os::ManualClock manual;
    os::ScopedClock scoped(manual);
    auto got = rx.wait_for(std::chrono::seconds(10));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ReplyFailure::TimedOut);
    EXPECT_FALSE(tx.receiver_waiting());
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(RequestChannel, FirstInFirstOutUntilTheSendersAreGone) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> copy = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(copy.send(2));
  tx.reset();
  copy.reset();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  auto [tx2, rx2] = make_channel<int>();
  rx2.close();
  EXPECT_FALSE(tx2.send(3));
}

TEST(UiaWorker, FactoryFailureEndsTheWorkerAndJobsFailAtOnce) {
  std::vector<std::string> log;
  std::mutex m;
  auto worker = UiaWorker::start(
      []() -> tl::expected<std::unique_ptr<os::uia::Automation>, os::uia::ComStatus> {
        return tl::unexpected(os::uia::ComStatus{std::int32_t(0x80040154u), "Class not registered"});
      },
      [&](const std::string& line) {
        std::lock_guard lock(m);
        log.push_back(line);
      },
      false);
  ASSERT_TRUE(worker);
  RequestSender sender = (*worker)->sender();
  for (int i = 0; i < 2; ++i) {
    auto r = run_job<int>(
        sender, [](UiaContext&) { return 1; }, std::chrono::seconds(30));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), JobFailure::Unavailable);
  }
  sender.reset();
  worker->reset();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "talvoro: UI Automation unavailable: UIA: Class not registered (0x80040154)"}));
}

}  // namespace
}  // namespace talvoro::uia
