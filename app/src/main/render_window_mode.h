#pragma once
// The developer mode "--render-window [kind] [file] [dark]": the window's page or the status panel
// drawn into a picture file.

#include <string>
#include <vector>

namespace talvoro {

// Unless the render demo is on, starts the screen engine and gives it 1.5 s for a first map. The
// kind follows the option ("overview" by default), the file the kind ("window.png"); "dark"
// anywhere on the command line draws the dark theme. Never creates the presence record, so no
// pill starts. Exit code 0.
int run_render_window(const std::vector<std::string>& all_args);

}  // namespace talvoro
