#pragma once
// The data the pages of the settings and activity window show, owned by the UI thread for the life
// of the window: the current page, the main window's spinner and handle, the Activity page's
// selection, the Screen map page's text, and what the Connection and Settings pages load on entry.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activity/activity_log.h"
#include "clients/connection_data.h"
#include "os/clock.h"
#include "os/windows.h"
#include "shell/settings_snapshot.h"

namespace talvoro::ui {

// The pages, by their byte; any other value draws the Overview.
inline constexpr std::uint8_t kPageOverview = 0;
inline constexpr std::uint8_t kPageActivity = 1;
inline constexpr std::uint8_t kPageScreenMap = 2;
inline constexpr std::uint8_t kPageConnection = 3;
inline constexpr std::uint8_t kPageSettings = 5;

// The selected call's text cut into display lines, for one selection and one width.
struct DetailsLayout {
  double key = 0;  // the selection's started_at, -1 without one
  float width = 0;
  std::vector<std::string> lines;
};

// The Connection page's data are those the key renewal reloads.
struct WindowPageState : clients::ConnectionData {
  std::uint8_t page = kPageOverview;
  float spinner_phase = 0;  // degrees, advanced by the tick while the agent works
  // The owner of the pages' message boxes; none until the main window exists.
  std::optional<os::WindowHandle> main_handle;

  // Activity: the page's own copy of the clicked call, kept after it leaves the log.
  std::optional<activity::ActivityRecord> selected_record;
  DetailsLayout details;

  // Screen map: the sequence number of the map whose text is shown (none: build it anew at the
  // next due refresh), its lines and characters.
  std::optional<std::uint64_t> map_seq_shown;
  std::vector<std::string> map_lines;
  std::uint64_t map_chars = 0;
  bool map_auto_refresh = true;
  std::optional<os::SteadyTime> map_refreshed_at;

  // The Settings page's form, read on entry; its edits stay here until "Сохранить".
  SettingsForm settings_form;
  // The last successful save's line and when it was set.
  std::optional<std::pair<std::string, os::SteadyTime>> settings_notice;
  // The input devices the Settings page offers for voice commands.
  std::vector<std::string> microphones;
  // When the prompt's copy button was last clicked.
  std::optional<os::SteadyTime> prompt_copied_at;
};

// A page state as a new window starts with it: the Overview, empty caches, the settings form as
// it is without a settings file (entering the Settings page reads the stored one).
WindowPageState new_window_page_state();

}  // namespace talvoro::ui
