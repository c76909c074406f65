#include <string>
#include <vector>

#include "config/folders.h"
#include "main/app_start.h"
#include "main/command_line.h"
#include "os/console.h"
#include "os/files.h"
#include "os/heap.h"
#include "os/platform.h"
#include "os/process_end.h"
#include "gfx/scene_text.h"

int main(int argc, char** argv) {
  talvoro::os::share_heap_arenas();
  std::vector<std::string> all_args = talvoro::os::command_line_arguments(argc, argv);
  // Libraries and keys are found under the install root; it must not follow the current folder.
  talvoro::resolve_install_root_at_start();
  std::string first = all_args.size() > 1 ? all_args[1] : std::string();
  bool window_app = first == "app";
  // The window application runs without a console; every other mode prints to its caller's. A
  // start with nothing to print to and no arguments is a double click: the user wants the window.
  if (!window_app && first != "bridge" && first != "startfile" && first != "spawn-detached")
    window_app = !talvoro::os::attach_parent_console() && all_args.size() <= 1;
  // The stand-in desktop of the Linux build loads its scene here; a bad scene file ends the start.
  talvoro::gfx::install_scene_text_renderer();
  if (auto started = talvoro::os::start_platform(); !started) {
    talvoro::os::write_stderr("talvoro: " + started.error().text() + "\n");
    return 1;
  }
  if (window_app) talvoro::os::end_process(talvoro::run_window_app(all_args));
  talvoro::os::end_process(talvoro::run_command_line(all_args));
}
