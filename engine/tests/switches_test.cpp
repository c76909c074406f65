#include "config/switches.h"

#include <gtest/gtest.h>

#include "config/presence_switch.h"
#include "os/env.h"
#include "temp_folder.h"

namespace talvoro {
namespace {

TEST(Switches, ReadOnly) {
  testing::TempAppData app_data;
  struct Case {
    const char* env;
    const char* settings;
    bool want;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},
      {nullptr, R"({"readonly": true})", true},
      {nullptr, R"({"readonly": "true"})", false},
      {nullptr, R"({"readonly": 1})", false},
      {"1", R"({"readonly": false})", true},
      {"1", nullptr, true},
      {"0", R"({"readonly": true})", true},
      {"0", R"({"readonly": false})", false},
      {"true", R"({})", false},
      {" 1", R"({})", false},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove(app_data.data() / "settings.json", ec);
    if (c.settings) testing::write_bytes(app_data.data() / "settings.json", c.settings);
    os::ScopedEnvVar env("TALVORO_READONLY", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    EXPECT_EQ(is_read_only(), c.want) << (c.env ? c.env : "-") << " " << (c.settings ? c.settings : "-");
  }
}

TEST(Switches, RenderDemo) {
  for (auto [value, want] :
       {std::pair<const char*, bool>{"1", true}, {"0", false}, {"yes", false}, {"", false}}) {
    os::ScopedEnvVar env("TALVORO_RENDER_DEMO", value);
    EXPECT_EQ(render_demo_enabled(), want) << value;
  }
  os::ScopedEnvVar none("TALVORO_RENDER_DEMO", std::nullopt);
  EXPECT_FALSE(render_demo_enabled());
}

TEST(Switches, SourceIsSavedAndSwitchesTheMap) {
  testing::TempAppData app_data;
  set_source("vision");
  EXPECT_EQ(source_mode_name(), "vision");
  EXPECT_EQ(testing::read_bytes(app_data.data() / "settings.json"), "{\n  \"source\": \"vision\"\n}");
  set_source("something");
  EXPECT_EQ(source_mode_name(), "uia");
  EXPECT_EQ(testing::read_bytes(app_data.data() / "settings.json"), "{\n  \"source\": \"something\"\n}");
}

TEST(Switches, ConfiguredSource) {
  struct Case {
    const char* env;
    const char* settings;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, R"({})", "uia"},
      {nullptr, R"({"source": "vision"})", "vision"},
      {"uia", R"({"source": "vision"})", "uia"},
      {"vision", R"({})", "vision"},
      {"Vision", R"({"source": "uia"})", "uia"},
      {"ocr", R"({"source": "vision"})", "vision"},
      {"", R"({"source": 5})", "uia"},
  };
  for (const Case& c : cases) {
    os::ScopedEnvVar env("TALVORO_SOURCE", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    EXPECT_EQ(configured_source(parse_settings(c.settings)), c.want) << (c.env ? c.env : "-") << c.settings;
  }
}

// A resume runs the presence record's resume when one is installed, and always clears the stop.
TEST(Switches, ResumeRunsThePresenceResumeAndClearsTheEmergencyStop) {
  for (bool installed : {false, true}) {
    int resumes = 0;
    if (installed) set_stop_resumer([&resumes] { ++resumes; });
    set_emergency_stop(true);
    set_paused(true);
    EXPECT_TRUE(is_paused());
    EXPECT_TRUE(emergency_stopped());
    set_paused(true);
    EXPECT_EQ(resumes, 0);
    set_paused(false);
    EXPECT_FALSE(is_paused());
    EXPECT_FALSE(emergency_stopped());
    EXPECT_EQ(resumes, installed ? 1 : 0);
    set_stop_resumer(nullptr);
  }
}

}  // namespace
}  // namespace talvoro
