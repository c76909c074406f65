#pragma once
// The window application's interface on the main thread, from building the loop to its end.

namespace talvoro::ui {

struct UiRunOptions {
  bool hidden = false;  // --hidden
  bool panel = false;   // --panel
  // The heartbeat and the second-start listener; tests that drive the clock leave them out.
  bool start_threads = true;
};

// Whether the main window stays hidden at start: with --hidden or --panel, else the setting
// `start_hidden` when it is the JSON value true.
bool hidden_at_start(bool hidden, bool panel);

// Returns when the loop has ended (Exit, Quit or Restart).
void run_ui(const UiRunOptions& options);

}  // namespace talvoro::ui
