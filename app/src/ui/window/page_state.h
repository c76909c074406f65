#pragma once
// The data the pages of the settings and activity window show, owned by the UI thread for the life
// of the window: the current page, the main window's spinner and handle, and what the connection
// set-up fills.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clients/client_status.h"
#include "os/windows.h"

namespace talvoro::ui {

// The pages, by their byte; any other value draws the Overview.
inline constexpr std::uint8_t kPageOverview = 0;
inline constexpr std::uint8_t kPageActivity = 1;
inline constexpr std::uint8_t kPageScreenMap = 2;
inline constexpr std::uint8_t kPageConnection = 3;
inline constexpr std::uint8_t kPageSettings = 5;

// A line under the Connection page's list: green for a success, red otherwise.
struct Notice {
  std::string text;
  bool success = false;
};

struct WindowPageState {
  std::uint8_t page = kPageOverview;
  float spinner_phase = 0;  // degrees, advanced by the tick while the agent works
  // The owner of the pages' message boxes; none until the main window exists.
  std::optional<os::WindowHandle> main_handle;

  std::vector<clients::ClientState> client_rows;
  Notice notice;
  std::string connect_prompt;
  // The prompt laid out for this width; a width 0 lays it out again.
  float prompt_wrap_width = 0;
  std::vector<std::string> prompt_lines;
  std::string key_preview;
};

// Makes the page the current one and loads what it shows on entry.
void switch_page(WindowPageState& state, std::uint8_t page);

}  // namespace talvoro::ui
