#pragma once
// Starting a program with its standard streams on the null device, not waited for.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace talvoro::os {

// Windows process creation flags, passed through unchanged (the stand-in maps the detach ones).
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::uint32_t kDetachedProcess = 0x00000008;
inline constexpr std::uint32_t kCreateNewProcessGroup = 0x00000200;
inline constexpr std::uint32_t kCreateBreakawayFromJob = 0x01000000;

// Starts `program` with `args`, standard input, output and error on the null device; the child's
// handles are closed at once and it is never waited for.
Result<void> spawn_program(const std::string& program, const std::vector<std::string>& args,
                           std::uint32_t flags);

}  // namespace talvoro::os
