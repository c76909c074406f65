#pragma once
// The status pill on the "presence" thread: each frame it reads the presence snapshot, fades its
// layered window in or out, draws the pill, lets the user drag it (the place is saved as
// `indicator_pos`), dismisses notices on a click, a short hover or a look at the AI chat, resumes
// a stopped agent on a real click, and asks the "emergency-hotkey" thread for the Ctrl+Esc hook
// while the agent works and for the mouse hook while it is stopped. It hides while a blocked
// application is in front.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.h"
#include "os/clock.h"
#include "os/windows.h"
#include "overlay/layered_window.h"
#include "presence/hook_thread.h"
#include "presence/presence.h"

namespace talvoro::presence {

// Sizes at the system DPI: 340 x 64 design pixels, and the default distance of the pill's top from
// the bottom of the work area.
struct PillGeometry {
  float scale = 1.0f;
  std::int32_t width = 340;
  std::int32_t height = 64;
  std::int32_t bottom_margin = 82;
};
PillGeometry pill_geometry(std::uint32_t dpi);

// The saved `indicator_pos` (two JSON integers) pulled inside the virtual screen, else the middle
// of the work area's bottom.
os::Point pill_position(const Settings& settings, const PillGeometry& g, const os::Rect& virtual_screen,
                        const os::Rect& work_area);

// Saves [left, top] as `indicator_pos` through the settings store; a failure is dropped.
void save_indicator_pos(os::Point top_left);

// The pill's frame loop over a presence record, with the sender of the hook requests.
class PillLoop {
 public:
  PillLoop(Presence& presence, HookSender hooks);

  // One frame; gives the pause before the next one.
  std::chrono::milliseconds frame();

  const std::optional<LayeredWindow>& window() const { return window_; }
  double alpha() const { return alpha_; }
  const PillGeometry& geometry() const { return geometry_; }

 private:
  struct Drawn {
    std::string word, caption, detail;
    bool hover = false;
    long alpha = 0;
    bool operator==(const Drawn&) const = default;
  };

  void check_foreground(os::SteadyTime now);
  void set_keyboard_hook(bool wanted);
  void follow_stopped();
  void with_window(const PresenceSnapshot& snapshot, bool show);

  Presence& presence_;
  HookSender hooks_;
  PillGeometry geometry_;
  bool hotkey_ = true;
  os::SteadyTime animation_start_;
  os::SteadyTime last_foreground_check_;
  bool blocked_in_front_ = false;
  bool keyboard_hook_on_ = false;
  bool last_stopped_ = false;
  std::optional<LayeredWindow> window_;
  double alpha_ = 0;
  bool dragging_ = false;
  os::Point grab_offset_;
  os::Point press_point_;
  bool previous_down_ = false;
  std::optional<Drawn> drawn_;
};

// Starts the "presence" thread once (failing with "presence thread" when it cannot start).
void start_presence_thread();

}  // namespace talvoro::presence
