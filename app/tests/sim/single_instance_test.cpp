// The single-instance claim and the second-start signals on the stand-in's named objects. A first
// claim in the test process stands for the running copy (its listener's events made by a waiter),
// a second claim for the later start.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "os/clock.h"
#include "os/sim/named_objects.h"
#include "os/sim/shell.h"
#include "os/thread.h"
#include "shell/single_instance.h"

namespace talvoro::shell {
namespace {

using namespace std::chrono_literals;

class SingleInstance : public ::testing::Test {
 protected:
  SingleInstance() {
    os::sim::reset_named_objects();
    os::sim::set_shell_root(folder_.path());
  }
  ~SingleInstance() override {
    os::sim::reset_named_objects();
    os::sim::reset_shell();
  }
  static bool is_set(std::string_view event) { return os::sim::named_event_is_set(event); }

  talvoro::testing::TempFolder folder_;
};

TEST_F(SingleInstance, FirstStartClaimsTheMutexAndTouchesNoEvent) {
  InstanceSignalWaiter running;
  EXPECT_TRUE(claim_single_instance(false, false));
  EXPECT_TRUE(single_instance_taken());
  EXPECT_FALSE(is_set(kShowEvent));
  EXPECT_FALSE(is_set(kPanelEvent));
}

TEST_F(SingleInstance, NoCopyHoldsTheMutexBeforeTheFirstClaim) {
  EXPECT_FALSE(single_instance_taken());
}

TEST_F(SingleInstance, ASecondStartSignalsTheRunningCopy) {
  struct Case {
    const char* what;
    bool panel;
    bool denied;  // the running copy is elevated and its mutex refuses this process
    InstanceSignal expected;
  };
  const Case cases[] = {
      {"show", false, false, InstanceSignal::Show},
      {"panel", true, false, InstanceSignal::Panel},
      {"show, mutex access denied", false, true, InstanceSignal::Show},
      {"panel, mutex access denied", true, true, InstanceSignal::Panel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    talvoro::testing::TempFolder root;
    os::sim::set_shell_root(root.path());
    InstanceSignalWaiter running;
    ASSERT_TRUE(claim_single_instance(false, false));
    os::sim::set_named_access_denied(kSingleInstanceMutex, c.denied);
    EXPECT_FALSE(claim_single_instance(c.panel, false));
    os::sim::set_named_access_denied(kSingleInstanceMutex, false);
    const std::string_view wanted = c.expected == InstanceSignal::Show ? kShowEvent : kPanelEvent;
    const std::string_view other = c.expected == InstanceSignal::Show ? kPanelEvent : kShowEvent;
    ASSERT_TRUE(is_set(wanted));
    EXPECT_FALSE(is_set(other));
    EXPECT_EQ(running.next(), c.expected);
    EXPECT_FALSE(is_set(wanted));
  }
}

TEST_F(SingleInstance, ASecondStartBeforeTheListenerRunsIsLost) {
  ASSERT_TRUE(claim_single_instance(false, false));
  EXPECT_FALSE(claim_single_instance(false, false));
  InstanceSignalWaiter late;  // creates the events afresh: nothing is set
  EXPECT_FALSE(is_set(kShowEvent));
  EXPECT_FALSE(is_set(kPanelEvent));
}

TEST_F(SingleInstance, AMutexThatCannotBeMadeLetsTheProcessRunAlone) {
  // The name belongs to an event: CreateMutexW fails with ERROR_INVALID_HANDLE.
  os::NamedHandle squatter = os::create_named_event(kSingleInstanceMutex, nullptr).handle;
  ASSERT_TRUE(squatter);
  EXPECT_TRUE(claim_single_instance(true, false));
}

TEST_F(SingleInstance, BothEventsSetGiveShowThenPanel) {
  InstanceSignalWaiter running;
  ASSERT_TRUE(claim_single_instance(false, false));
  EXPECT_FALSE(claim_single_instance(true, false));
  EXPECT_FALSE(claim_single_instance(false, false));
  EXPECT_FALSE(claim_single_instance(false, false));  // two quick show starts collapse into one
  EXPECT_EQ(running.next(), InstanceSignal::Show);
  ASSERT_TRUE(is_set(kPanelEvent));
  EXPECT_FALSE(is_set(kShowEvent));
  EXPECT_EQ(running.next(), InstanceSignal::Panel);
}

TEST_F(SingleInstance, TheObjectsCarryTheLabelOnlyWhenElevated) {
  struct Case {
    bool elevated;
    bool conversion_fails;
    std::string_view security;
  };
  const Case cases[] = {
      {true, false, kInstanceSddl},
      {true, true, ""},
      {false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "elevated " << c.elevated << ", conversion fails " << c.conversion_fails);
    talvoro::testing::TempFolder root;
    os::sim::set_shell_root(root.path());
    os::sim::set_sddl_conversion_fails(c.conversion_fails);
    InstanceSignalWaiter running(c.elevated);
    ASSERT_TRUE(claim_single_instance(false, c.elevated));
    EXPECT_EQ(os::sim::named_object_security(kSingleInstanceMutex), std::string(c.security));
    EXPECT_EQ(os::sim::named_object_security(kShowEvent), std::string(c.security));
    EXPECT_EQ(os::sim::named_object_security(kPanelEvent), std::string(c.security));
  }
}

// What the sink was handed, in order.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<InstanceSignal> signals;
};

TEST_F(SingleInstance, TheListenerHandsEachSignalToItsSink) {
  auto received = std::make_shared<Received>();
  // Like the window application's, the listener runs until the process ends.
  os::keep_thread(std::thread(instance_signal_listener, [received](InstanceSignal s) {
    std::lock_guard lock(received->mutex);
    received->signals.push_back(s);
    received->changed.notify_all();
  }));
  ASSERT_TRUE(claim_single_instance(false, false));
  auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(received->mutex);
    return os::clock().wait_until(lock, received->changed, os::clock().now() + 20s,
                                  [&] { return received->signals.size() >= count; });
  };
  // The listener makes its events on its own thread; a start before that would be lost.
  for (auto until = os::clock().now() + 20s;
       !os::open_named_event(kPanelEvent).handle && os::clock().now() < until;)
    os::clock().sleep_for(10ms);
  EXPECT_FALSE(claim_single_instance(true, false));
  ASSERT_TRUE(wait_for(1));
  EXPECT_FALSE(claim_single_instance(false, false));
  ASSERT_TRUE(wait_for(2));
  std::lock_guard lock(received->mutex);
  EXPECT_EQ(received->signals[0], InstanceSignal::Panel);
  EXPECT_EQ(received->signals[1], InstanceSignal::Show);
}

}  // namespace
}  // namespace talvoro::shell
