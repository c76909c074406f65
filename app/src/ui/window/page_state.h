#pragma once
// The data the pages of the settings and activity window show, owned by the UI thread for the life
// of the window. Only what the connection set-up fills is here so far.

#include <string>
#include <vector>

#include "clients/client_status.h"

namespace talvoro::ui {

// A line under the Connection page's list: green for a success, red otherwise.
struct Notice {
  std::string text;
  bool success = false;
};

struct WindowPageState {
  std::vector<clients::ClientState> client_rows;
  Notice notice;
  std::string connect_prompt;
  // The prompt laid out for this width; a width 0 lays it out again.
  float prompt_wrap_width = 0;
  std::vector<std::string> prompt_lines;
  std::string key_preview;
};

}  // namespace talvoro::ui
