#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "os/console.h"

int main(int argc, char** argv) {
  std::vector<std::string> all_args = talvoro::os::command_line_arguments(argc, argv);
  std::string first = all_args.size() > 1 ? all_args[1] : std::string();
  if (first == "app") {
    std::fputs("talvoro: the window application is not available in this build\n", stderr);
    return 1;
  }
  if (first != "bridge" && first != "startfile" && first != "spawn-detached")
    talvoro::os::attach_parent_console();
  return talvoro::run_command_line(all_args);
}
