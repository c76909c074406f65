// The port handed from a headless copy to the window application on the stand-in's named
// objects: the headless copy's event, the window application's claim that bridges see, and the
// install and port in both names.
#include "shell/port_handover.h"

#include <future>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "os/env.h"
#include "os/sim/named_objects.h"
#include "os/sim/shell.h"

namespace talvoro::shell {
namespace {

using namespace std::chrono_literals;

// Named objects and the shell root outlive a single test, so both ends of the fixture reset them;
// a leftover event would look like a running headless copy.
class PortHandover : public ::testing::Test {
 protected:
  PortHandover() {
    os::sim::reset_named_objects();
    os::sim::set_shell_root(folder_.path());
  }
  ~PortHandover() override {
    os::sim::reset_named_objects();
    os::sim::reset_shell();
  }

  talvoro::testing::TempFolder folder_;
  // Only the port is passed to ask() and HandoverListener; the install comes from this variable,
  // so it must match the path the tests spell out.
  os::ScopedEnvVar root_{"TALVORO_ROOT", "C:\\Users\\me\\Talvoro"};
};

TEST_F(PortHandover, NamesCarryThePortAndTheInstallWhateverItsCase) {
  const std::string name = headless_end_event_name(8765, "C:\\Users\\me\\Talvoro");
  EXPECT_EQ(name.rfind("Local\\talvoro_headless_8765_", 0), 0u) << name;
  // The install adds 16 characters whatever its length, so the name's size does not depend on the
  // path.
  EXPECT_EQ(name.size(), std::string("Local\\talvoro_headless_8765_").size() + 16);
  EXPECT_EQ(name, headless_end_event_name(8765, "c:\\users\\ME\\talvoro"));
  EXPECT_NE(name, headless_end_event_name(8766, "C:\\Users\\me\\Talvoro"));
  EXPECT_NE(name, headless_end_event_name(8765, "D:\\Talvoro"));
  EXPECT_EQ(handover_mutex_name(8765, "C:\\Users\\me\\Talvoro").substr(0, 28),
            "Local\\talvoro_handover_8765_");
}

TEST_F(PortHandover, NoHeadlessCopyNobodyToAsk) {
  EXPECT_FALSE(HandoverClaim::ask(8765));
  EXPECT_FALSE(handover_underway(8765));
}

TEST_F(PortHandover, TheHeadlessCopyIsAskedAndBridgesWaitWhileTheClaimLasts) {
  HandoverListener headless(8765);
  // wait() blocks until the copy is asked, so it needs a thread of its own.
  auto asked = std::async(std::launch::async, [&] { return headless.wait(); });
  EXPECT_EQ(asked.wait_for(100ms), std::future_status::timeout);
  {
    // The inner block bounds the claim's life: handover_underway turns false once it is destroyed.
    std::optional<HandoverClaim> claim = HandoverClaim::ask(8765);
    ASSERT_TRUE(claim);
    EXPECT_EQ(asked.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(asked.get());
    EXPECT_TRUE(handover_underway(8765));
    EXPECT_FALSE(handover_underway(8766));
  }
  EXPECT_FALSE(handover_underway(8765));
}

TEST_F(PortHandover, CopiesOfAnotherInstallOrPortAreLeftAlone) {
  HandoverListener headless(8765);
  EXPECT_FALSE(HandoverClaim::ask(8766));
  // The listener already took its name from the first install; only the asking side changes here.
  os::ScopedEnvVar other("TALVORO_ROOT", "D:\\Portable\\Talvoro");
  EXPECT_FALSE(HandoverClaim::ask(8765));
  // The refusals must also leave no trace: the listener's own event is still unset.
  EXPECT_FALSE(os::sim::named_event_is_set(headless_end_event_name(8765, "C:\\Users\\me\\Talvoro")));
}

}  // namespace
}  // namespace talvoro::shell
