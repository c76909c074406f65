// With `indicator` false (as this binary starts, pill_off_environment.cpp) no pill thread runs,
// no call is counted and Ctrl+Esc is never armed.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "os/hooks.h"
#include "os/sim/hooks.h"
#include "presence/presence.h"

namespace talvoro::presence {
namespace {

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST(PillOff, NoThreadNoCountNoHook) {
  ASSERT_FALSE(presence_live());
  EXPECT_EQ(begin_tool_call("click", nlohmann::ordered_json::object()), ActivityGuard::Untracked);
  for (const std::string& name : thread_names()) {
    EXPECT_NE(name, "presence");
    EXPECT_NE(name, "emergency-hotke");  // Linux keeps 15 bytes of a name
  }
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhKeyboardLl), 0);
}

}  // namespace
}  // namespace talvoro::presence
