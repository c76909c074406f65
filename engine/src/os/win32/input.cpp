#include "os/input.h"

#include <windows.h>

#include <vector>

namespace talvoro::os {

std::uint32_t send_input(std::span<const Input> inputs) {
  std::vector<INPUT> events(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    INPUT& e = events[i];
    if (const auto* m = std::get_if<MouseInput>(&inputs[i])) {
      e.type = INPUT_MOUSE;
      e.mi = {m->dx, m->dy, m->mouse_data, m->flags, m->time, m->extra_info};
    } else {
      const auto& k = std::get<KeyboardInput>(inputs[i]);
      e.type = INPUT_KEYBOARD;
      e.ki = {k.vk, k.scan, k.flags, k.time, k.extra_info};
    }
  }
  if (events.empty()) return 0;
  return SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
}

}  // namespace talvoro::os
