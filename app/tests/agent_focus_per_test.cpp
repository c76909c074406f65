// Each test starts with no remembered agent focus: the stand-in desktop gives the windows of one
// test's scene the handles of the last one's, and a field the agent clicked there would decide where
// this test's keys go.

#include <mutex>

#include <gtest/gtest.h>

#include "journal/journal.h"

namespace {

class ForgetAgentFocus : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    talvoro::journal::Journal& j = talvoro::journal::journal();
    std::lock_guard lock(j.lock);
    j.focus_by_window.clear();
  }
};

const bool forget_agent_focus = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ForgetAgentFocus);
  return true;
}();

}  // namespace
