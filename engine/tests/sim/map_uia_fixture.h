#pragma once
// The map engine over the stand-in desktop with a real "uia" worker walking its element trees.

#include <chrono>
#include <functional>
#include <thread>

#include "map/uia_walk.h"
#include "map_engine_fixture.h"
#include "os/sim/uia_tree.h"
#include "uia/scan.h"
#include "uia/worker.h"

namespace talvoro::map::testing {

using os::sim::add_child;
using os::sim::make_element;

inline constexpr std::int32_t kButton = 50000, kCheckBox = 50002, kComboBox = 50003, kEdit = 50004,
                              kText = 50020, kToolBar = 50021, kDoc = 50030, kWindow = 50032, kPane = 50033,
                              kHyperlink = 50005;

// The map engine with its walks served by a real "uia" worker over the stand-in desktop.
class MapOverUiaWorker : public MapEngineTest {
 protected:
  void SetUp() override {
    os::sim::clear_element_trees();
    os::sim::automation_behaviour() = {};
    uia::clear_asleep_pages();
    auto started =
        uia::UiaWorker::start([] { return os::uia::create_automation(); }, [](const std::string&) {}, false);
    ASSERT_TRUE(started);
    worker = std::move(*started);
    engine().ports.asleep_pages = [] {
      std::unordered_set<WindowHandle> out;
      for (os::WindowHandle w : uia::asleep_pages_copy()) out.insert(w.value);
      return out;
    };
    // The worker's own waits run on the manual clock; only its work takes real time.
    walker = std::make_unique<UiaWalker>(
        [this]() -> Result<uia::RequestSender> { return worker->sender(); },
        [](uia::ReplyReceiver<WalkReply>& answer, std::chrono::nanoseconds) {
          auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!answer.answered() && answer.pending() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
          return answer.wait_for(std::chrono::nanoseconds(0));
        });
    engine().ports.walk_windows = [this](const WalkRequest& r) { return walker->walk(r); };
  }
  void TearDown() override {
    engine().ports.walk_windows = nullptr;
    walker.reset();
    worker.reset();
    os::sim::clear_element_trees();
    uia::clear_asleep_pages();
  }

  // Runs `work` as a job on the worker and returns its answer.
  template <typename T>
  std::optional<T> on_worker(std::function<T(uia::UiaContext&)> work) {
    auto [reply, answer] = uia::make_reply<T>();
    uia::UiaJob job(
        [reply = std::move(reply), work = std::move(work)](uia::UiaContext& c) { reply.send(work(c)); });
    auto sender = worker->sender();
    if (!sender.send(uia::UiaRequest(std::move(job)))) return std::nullopt;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answer.answered() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    auto got = answer.wait_for(std::chrono::nanoseconds(0));
    if (!got) return std::nullopt;
    return std::move(*got);
  }

  std::unique_ptr<uia::UiaWorker> worker;
  std::unique_ptr<UiaWalker> walker;
};

}  // namespace talvoro::map::testing
