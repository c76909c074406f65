#pragma once
// Keys whose value is taken through a rule of its own: the capture rates with their environment
// overrides and clamps, and the hold keys of the answer panel and the voice commands.

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/settings.h"

namespace talvoro {

struct CaptureRates {
  std::uint32_t full = 60;
  std::uint32_t idle = 15;
  bool operator==(const CaptureRates&) const = default;
};

// TALVORO_FPS, else `fps`, else 60; TALVORO_IDLE_FPS, else `idle_fps`, else 15. Each clamped to
// 1..240, and the idle rate never above the full rate.
CaptureRates capture_rates(const Settings& settings);

// The `answer_key` setting as one of "rctrl", "ralt", "rshift", "capslock", "f13", "pause";
// any other value counts as "ralt".
std::string_view answer_key_name(const Settings& settings);

// The `voice_key` setting, same names; any other value counts as "rctrl".
std::string_view voice_key_name(const Settings& settings);

// The virtual key of a hold-key name (163, 165, 161, 20, 124, 19); none for another text.
std::optional<std::uint16_t> hold_key_virtual_key(std::string_view name);

}  // namespace talvoro
