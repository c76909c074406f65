// The threads that live as long as the process (the pill, the answer panel, the highlight
// overlay) pace themselves in real time: a test's manual clock stays where the test puts it while
// they run, whichever test started them.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "answer/answer_panel.h"
#include "os/clock.h"
#include "os/thread_clock.h"
#include "overlay/overlay_service.h"
#include "presence/presence.h"

namespace talvoro {
namespace {

TEST(KeptThreads, LeaveTheClockOfATestAlone) {
  testing::TempAppData app_data;
  presence::presence_record();
  overlay::start_overlay_thread();
  answer::start_answer_panel_thread();
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  const os::SteadyTime start = clock.now();
  // Long enough for each of them to pass through several of its waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ((clock.now() - start).count(), 0);
}

TEST(KeptThreads, AThreadOnTheRealClockSeesNoneOther) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  os::Clock* seen = nullptr;
  std::thread([&] {
    os::use_real_clock_on_this_thread();
    seen = &os::clock();
  }).join();
  EXPECT_EQ(seen, &os::real_clock());
  EXPECT_EQ(&os::clock(), &clock) << "the other threads keep the installed one";
}

}  // namespace
}  // namespace talvoro
