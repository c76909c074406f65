/*
 * Applies limits and allowed names to raw settings, so that callers get values they can use
 * directly. Rates go through the environment, the setting and a clamp in turn. Key names are
 * matched against one table, which also supplies their virtual keys.
 */
#include "config/setting_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "config/env.h"
#include "config/setting_values.h"

namespace talvoro {

namespace {

constexpr std::int64_t kMinRate = 1;
constexpr std::int64_t kMaxRate = 240;

constexpr std::array<std::pair<std::string_view, std::uint16_t>, 6> kHoldKeys = {{
    {"rctrl", 163},    // VK_RCONTROL
    {"ralt", 165},     // VK_RMENU
    {"rshift", 161},   // VK_RSHIFT
    {"capslock", 20},  // VK_CAPITAL
    {"f13", 124},      // VK_F13
    {"pause", 19},     // VK_PAUSE
}};

std::uint32_t rate(const char* env, const Settings& settings, std::string_view key, std::int64_t fallback) {
  // An integer in the variable wins even when it is out of range: 500 becomes 240 and does not
  // fall back to the setting.
  std::int64_t value = read_env_integer(env).value_or(setting_int(settings, key, fallback));
  // Clamped before the cast, or a negative rate would turn into a huge unsigned one.
  return static_cast<std::uint32_t>(std::clamp(value, kMinRate, kMaxRate));
}

std::string_view hold_key_name(const Settings& settings, std::string_view key, std::string_view fallback) {
  std::optional<std::string> name = setting_text(settings, key);
  if (name) {
    // Returns the table's own text, because a view of the local string would dangle after the
    // return. The match is exact, including case.
    for (const auto& [known, vk] : kHoldKeys)
      if (known == *name) return known;
  }
  return fallback;
}

}  // namespace

CaptureRates capture_rates(const Settings& settings) {
  CaptureRates rates;
  rates.full = rate("TALVORO_FPS", settings, "fps", 60);
  // With `fps` at 10 and no idle rate given, the default 15 is lowered to 10.
  rates.idle = std::min(rate("TALVORO_IDLE_FPS", settings, "idle_fps", 15), rates.full);
  return rates;
}

std::string_view answer_key_name(const Settings& settings) {
  return hold_key_name(settings, "answer_key", "ralt");
}

std::string_view voice_key_name(const Settings& settings) {
  return hold_key_name(settings, "voice_key", "rctrl");
}

std::optional<std::uint16_t> hold_key_virtual_key(std::string_view name) {
  for (const auto& [known, vk] : kHoldKeys)
    if (known == name) return vk;
  return std::nullopt;
}

}  // namespace talvoro
