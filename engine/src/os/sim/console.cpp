#include "os/console.h"

namespace talvoro::os {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

void attach_parent_console() {}

void use_binary_standard_streams() {}

}  // namespace talvoro::os
