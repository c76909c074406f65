#pragma once
// Synthesized input (SendInput): mouse and keyboard events in their Win32 form.

#include <cstdint>
#include <span>
#include <variant>

namespace talvoro::os {

// MOUSEEVENTF_ flags, Win32 values.
namespace mouse_flag {
inline constexpr std::uint32_t kMove = 0x0001;
inline constexpr std::uint32_t kLeftDown = 0x0002;
inline constexpr std::uint32_t kLeftUp = 0x0004;
inline constexpr std::uint32_t kRightDown = 0x0008;
inline constexpr std::uint32_t kRightUp = 0x0010;
inline constexpr std::uint32_t kWheel = 0x0800;
inline constexpr std::uint32_t kAbsolute = 0x8000;
}  // namespace mouse_flag

struct MouseInput {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  bool operator==(const MouseInput&) const = default;
};

struct KeyboardInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  bool operator==(const KeyboardInput&) const = default;
};

using Input = std::variant<MouseInput, KeyboardInput>;

// Returns how many events were inserted into the input stream.
std::uint32_t send_input(std::span<const Input> inputs);

}  // namespace talvoro::os
