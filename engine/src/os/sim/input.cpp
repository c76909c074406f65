#include "os/input.h"

#include "os/sim/desktop.h"

namespace talvoro::os {

std::uint32_t send_input(std::span<const Input> inputs) {
  return sim::desktop().send_input(inputs);
}

}  // namespace talvoro::os
