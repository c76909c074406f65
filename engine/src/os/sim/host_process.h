#pragma once
// A real process of the development host, run with its output captured: what the stand-in shell
// does for programs that are not stand-in programs (Debian's curl for answer pictures).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "os/shell.h"

namespace talvoro::os::sim {

// `arguments` are the whole argument vector, the program's name first. Both streams are read as
// they come; the child is killed at the limit or when its output passes `max_output` bytes.
tl::expected<CapturedRun, CaptureMiss> run_host_process(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds limit,
                                                        std::optional<std::size_t> max_output);

}  // namespace talvoro::os::sim
