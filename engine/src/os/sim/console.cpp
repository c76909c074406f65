#include "os/console.h"

#include <filesystem>

namespace talvoro::os {

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void attach_parent_console() {}

void use_binary_standard_streams() {}

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace talvoro::os
