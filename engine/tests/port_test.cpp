#include "config/port.h"

#include <gtest/gtest.h>

#include "config/setting_values.h"
#include "os/env.h"
#include "temp_folder.h"

namespace talvoro {
namespace {

TEST(Port, EnvironmentValueRule) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> want;
  };
  const Case cases[] = {
      {"9000", 9000},          {"+9000", 9000},
      {"65535", 65535},        {"1", 1},
      {"00080", 80},           {"0", std::nullopt},
      {"+0", std::nullopt},    {"000", std::nullopt},
      {"65536", std::nullopt}, {"99999999999", std::nullopt},
      {"-1", std::nullopt},    {" 9000", std::nullopt},
      {"9000 ", std::nullopt}, {"80a", std::nullopt},
      {"+", std::nullopt},     {"", std::nullopt},
      {"++80", std::nullopt},  {"0x50", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_port_env(c.text), c.want) << '"' << c.text << '"';
}

TEST(Port, SettingAndFallThrough) {
  struct Case {
    const char* env;  // nullptr: not set
    const char* settings;
    std::uint16_t want;
  };
  const Case cases[] = {
      {nullptr, R"({})", 8765},
      {nullptr, R"({"port": 9000})", 9000},
      {nullptr, R"({"port": 70000})", 4464},
      {nullptr, R"({"port": -1})", 65535},
      {nullptr, R"({"port": -65535})", 1},
      {nullptr, R"({"port": 0})", 8765},
      {nullptr, R"({"port": 65536})", 8765},
      {nullptr, R"({"port": -65536})", 8765},
      {nullptr, R"({"port": -9223372036854775808})", 8765},
      {nullptr, R"({"port": 9223372036854775807})", 65535},
      {nullptr, R"({"port": 9223372036854775808})", 8765},
      {nullptr, R"({"port": 9000.5})", 8765},
      {nullptr, R"({"port": 9000.0})", 8765},
      {nullptr, R"({"port": 9e3})", 8765},
      {nullptr, R"({"port": "9000"})", 8765},
      {nullptr, R"({"port": true})", 8765},
      {"+9000", R"({"port": 4000})", 9000},
      {"0", R"({"port": 4000})", 4000},
      {"0", R"({})", 8765},
      {"65536", R"({"port": 4000})", 4000},
      {"80a", R"({"port": 0})", 8765},
  };
  for (const Case& c : cases) {
    std::optional<std::string> env;
    if (c.env) env = c.env;
    EXPECT_EQ(port_from(env, parse_settings(c.settings)), c.want) << c.env << " " << c.settings;
  }
}

// The server listens on server_port and the bridge and client set-up connect to server_url: the two
// must name the same port for every stored value.
TEST(Port, ServerPortAndUrlAgreeOnStoredSettings) {
  testing::TempAppData app_data;
  os::ScopedEnvVar no_env("TALVORO_PORT", std::nullopt);
  struct Case {
    const char* value;
    std::uint16_t want;
  };
  const Case cases[] = {{"-1", 65535},     {"-2", 65534},      {"-65535", 1},   {"-65536", 8765},
                        {"-70000", 61072}, {"0", 8765},        {"65536", 8765}, {"70000", 4464},
                        {"9000", 9000},    {"\"9000\"", 8765}, {"9000.5", 8765}};
  for (const Case& c : cases) {
    testing::write_bytes(app_data.data() / "settings.json", std::string(R"({"port": )") + c.value + "}");
    EXPECT_EQ(server_port(), c.want) << c.value;
    EXPECT_EQ(server_url(), "http://127.0.0.1:" + std::to_string(c.want) + "/mcp") << c.value;
  }
  os::ScopedEnvVar env("TALVORO_PORT", "+9100");
  EXPECT_EQ(server_port(), 9100);
  EXPECT_EQ(server_url(), "http://127.0.0.1:9100/mcp");
}

TEST(Port, NoSettingsFileGivesTheDefault) {
  testing::TempAppData app_data;
  os::ScopedEnvVar no_env("TALVORO_PORT", std::nullopt);
  EXPECT_EQ(server_port(), 8765);
  EXPECT_EQ(server_url(), "http://127.0.0.1:8765/mcp");
}

}  // namespace
}  // namespace talvoro
