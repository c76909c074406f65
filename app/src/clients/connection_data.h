#pragma once
// What the Connection page shows of the clients and the access key, loaded on entry and after a
// key renewal.

#include <string>
#include <vector>

#include "clients/client_status.h"

namespace talvoro::clients {

// A line under the Connection page's list: green for a success, red otherwise.
struct Notice {
  std::string text;
  bool success = false;
};

struct ConnectionData {
  std::vector<ClientState> client_rows;
  Notice notice;
  std::string connect_prompt;  // what "Скопировать" copies
  std::string shown_prompt;    // what the page draws: the key masked
  // The prompt laid out for this width; a width 0 lays it out again.
  float prompt_wrap_width = 0;
  std::vector<std::string> prompt_lines;
  std::string key_preview;
};

}  // namespace talvoro::clients
