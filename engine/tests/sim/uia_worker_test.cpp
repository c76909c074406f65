#include "uia/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "os/sim/uia_tree.h"
#include "os/thread.h"

namespace talvoro::uia {
namespace {

struct Worker {
  std::vector<std::string> log;
  std::mutex log_mutex;
  std::unique_ptr<UiaWorker> worker;
  RequestSender sender;

  Worker() {
    auto started = UiaWorker::start([] { return os::uia::create_automation(); },
                                    [this](const std::string& line) {
                                      std::lock_guard lock(log_mutex);
                                      log.push_back(line);
                                    },
                                    false);
    worker = std::move(*started);
    sender = worker->sender();
  }
  ~Worker() {
    sender.reset();
    worker.reset();
    os::sim::automation_behaviour() = {};
  }

  // Holds the worker inside a job until the returned promise is set.
  std::promise<void> block() {
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::promise<void> entered;
    auto inside = entered.get_future();
    sender.send(UiaRequest(UiaJob([gate, &entered](UiaContext&) {
      entered.set_value();
      gate.wait();
    })));
    inside.wait();
    return release;
  }
};

TEST(UiaWorker, JobsRunOnTheUiaThreadWithTheContext) {
  Worker w;
  auto got = run_job<std::string>(w.sender, [](UiaContext& context) {
    EXPECT_TRUE(os::uia::on_uia_thread());
    EXPECT_TRUE(context.automation);
    EXPECT_TRUE(context.interactive_roles.contains("date"));
    EXPECT_EQ(context.role_words.size(), 41u);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "uia");
  EXPECT_FALSE(os::uia::on_uia_thread());
  EXPECT_EQ(os::sim::automation_record().connection_timeout, 2000u);
  EXPECT_EQ(os::sim::automation_record().transaction_timeout, 3000u);
}

TEST(UiaWorker, RequestsRunOneAtATimeInArrivalOrder) {
  Worker w;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::vector<std::thread> senders;
  std::mutex m;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto r = run_job<int>(w.sender, [&, t, i](UiaContext&) {
          EXPECT_EQ(running.fetch_add(1), 0);
          {
            std::lock_guard lock(m);
            order.push_back(t * 100 + i);
          }
          running.fetch_sub(1);
          return i;
        });
        EXPECT_EQ(r.value_or(-1), i);
      }
    });
  for (auto& s : senders) s.join();
  ASSERT_EQ(order.size(), 100u);
  // Each sender's jobs keep their own order.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (int v : order) {
      if (v / 100 != t) continue;
      EXPECT_GT(v % 100, last);
      last = v % 100;
    }
  }
}

TEST(UiaWorker, JobSentDuringAScanRunsAfterTheScanIsAnswered) {
  Worker w;
  auto release = w.block();
  auto [reply, answer] = make_reply<std::vector<UiaWindowResult>>();
  ScanRequest scan{{os::WindowHandle(11), os::WindowHandle(12)}, {}, 3000, reply};
  ASSERT_TRUE(w.sender.send(UiaRequest(std::move(scan))));
  std::atomic<bool> scan_answered_first{false};
  std::thread job([&] {
    auto r = run_job<bool>(w.sender, [&](UiaContext&) { return answer.answered(); });
    scan_answered_first = r.value_or(false);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release.set_value();
  job.join();
  EXPECT_TRUE(scan_answered_first);
  auto results = answer.wait_for(std::chrono::seconds(5));
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].hwnd, os::WindowHandle(11));
  EXPECT_EQ((*results)[1].hwnd, os::WindowHandle(12));
}

TEST(UiaWorker, JobWhoseCallerTimedOutIsSkipped) {
  Worker w;
  auto release = w.block();
  std::atomic<bool> ran{false};
  {
    os::ManualClock manual;
    os::ScopedClock scoped(manual);
    auto r = run_job<int>(w.sender, [&](UiaContext&) {
      ran = true;
      return 1;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), JobFailure::TimedOut);
    EXPECT_EQ(job_failure_text(r.error()).rfind("TimeoutError: ", 0), 0u);
  }
  release.set_value();
  auto after = run_job<int>(w.sender, [](UiaContext&) { return 2; });
  EXPECT_EQ(after.value_or(0), 2);
  EXPECT_FALSE(ran);
}

TEST(UiaWorker, CacheRequestFailureEndsTheWorker) {
  os::sim::automation_behaviour().cache_request_failure = os::uia::ComStatus{std::int32_t(0x80004005u), ""};
  Worker w;
  auto r = run_job<int>(w.sender, [](UiaContext&) { return 1; });
  EXPECT_FALSE(r);
  std::lock_guard lock(w.log_mutex);
  EXPECT_EQ(w.log, (std::vector<std::string>{"talvoro: UI Automation unavailable: UIA: 0x80004005"}));
}

TEST(UiaWorker, ServesWithoutAutomationTimeouts) {
  os::sim::automation_behaviour().timeouts_supported = false;
  Worker w;
  EXPECT_EQ(run_job<int>(w.sender, [](UiaContext&) { return 7; }).value_or(0), 7);
}

TEST(UiaWorker, ProcessWideSenderWorks) {
  auto r = run_uia_job<int>([](UiaContext&) { return 5; });
  EXPECT_EQ(r.value_or(0), 5);
}

}  // namespace
}  // namespace talvoro::uia

namespace talvoro::uia {
namespace {

TEST(UiaThreadDeathTest, BackendCallsOutsideTheUiaThreadStopTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(os::uia::create_automation(), "create_automation called outside the \"uia\" thread");
  EXPECT_FALSE(os::uia::on_uia_thread());
}

}  // namespace
}  // namespace talvoro::uia
