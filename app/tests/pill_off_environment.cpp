// The pill, hook and overlay threads never run in this binary: they pace themselves by the process
// clock, which these tests swap for a manual one. The presence record is created here, once and
// with the pill off; live_tests runs the threads for real.

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"
#include "presence/presence.h"

namespace {

class PillOff : public testing::Environment {
 public:
  void SetUp() override {
    talvoro::testing::TempAppData app_data;
    talvoro::testing::write_bytes(app_data.data() / "settings.json", R"({"indicator": false})");
    ASSERT_FALSE(talvoro::presence::presence_live());
  }
};

testing::Environment* const pill_off = testing::AddGlobalTestEnvironment(new PillOff);

}  // namespace
