#include "config/setting_rules.h"

#include <gtest/gtest.h>

#include "os/env.h"

namespace talvoro {
namespace {

TEST(SettingRules, CaptureRates) {
  struct Case {
    const char* env_fps;
    const char* env_idle;
    const char* settings;
    CaptureRates want;
  };
  const Case cases[] = {
      {nullptr, nullptr, R"({})", {60, 15}},
      {nullptr, nullptr, R"({"fps": 30, "idle_fps": 10})", {30, 10}},
      {nullptr, nullptr, R"({"fps": 30.5})", {60, 15}},
      {nullptr, nullptr, R"({"fps": "30"})", {60, 15}},
      {nullptr, nullptr, R"({"fps": 0, "idle_fps": -5})", {1, 1}},
      {nullptr, nullptr, R"({"fps": -5})", {1, 1}},
      {nullptr, nullptr, R"({"fps": 1000, "idle_fps": 1000})", {240, 240}},
      {nullptr, nullptr, R"({"fps": 30, "idle_fps": 100})", {30, 30}},
      {nullptr, nullptr, R"({"fps": -9223372036854775808})", {1, 1}},
      {" 120 ", nullptr, R"({"fps": 30})", {120, 15}},
      {"+20", "-3", R"({"fps": 30, "idle_fps": 10})", {20, 1}},
      {"fast", "", R"({"fps": 30, "idle_fps": 10})", {30, 10}},
      {"9999999999999999999999", nullptr, R"({"fps": 30})", {30, 15}},
  };
  for (const Case& c : cases) {
    os::ScopedEnvVar fps("TALVORO_FPS", c.env_fps ? std::optional<std::string>(c.env_fps) : std::nullopt);
    os::ScopedEnvVar idle("TALVORO_IDLE_FPS",
                          c.env_idle ? std::optional<std::string>(c.env_idle) : std::nullopt);
    CaptureRates got = capture_rates(parse_settings(c.settings));
    EXPECT_EQ(got.full, c.want.full) << c.settings;
    EXPECT_EQ(got.idle, c.want.idle) << c.settings;
  }
}

TEST(SettingRules, HoldKeys) {
  struct Case {
    const char* settings;
    std::string_view answer;
    std::string_view voice;
  };
  const Case cases[] = {
      {R"({})", "ralt", "rctrl"},
      {R"({"answer_key": "lalt", "voice_key": "lalt"})", "ralt", "rctrl"},
      {R"({"answer_key": "f13", "voice_key": "capslock"})", "f13", "capslock"},
      {R"({"answer_key": "RCTRL", "voice_key": " pause"})", "ralt", "rctrl"},
      {R"({"answer_key": 165, "voice_key": null})", "ralt", "rctrl"},
      {R"({"answer_key": "rshift", "voice_key": "ralt"})", "rshift", "ralt"},
  };
  for (const Case& c : cases) {
    Settings s = parse_settings(c.settings);
    EXPECT_EQ(answer_key_name(s), c.answer) << c.settings;
    EXPECT_EQ(voice_key_name(s), c.voice) << c.settings;
  }
  EXPECT_EQ(hold_key_virtual_key("rctrl"), 163);
  EXPECT_EQ(hold_key_virtual_key("ralt"), 165);
  EXPECT_EQ(hold_key_virtual_key("rshift"), 161);
  EXPECT_EQ(hold_key_virtual_key("capslock"), 20);
  EXPECT_EQ(hold_key_virtual_key("f13"), 124);
  EXPECT_EQ(hold_key_virtual_key("pause"), 19);
  EXPECT_EQ(hold_key_virtual_key("lalt"), std::nullopt);
}

}  // namespace
}  // namespace talvoro
