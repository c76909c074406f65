#pragma once
// A faked activation of a background window: the window is told it is active and focused, so that
// it takes posted keys and characters, and is told the opposite when the last user is done.
// Nested and concurrent users of one window share one faked activation.

#include <cstdint>

#include "os/windows.h"

namespace talvoro::inputs {

// One user of a faked activation, owned by the operation that began it; its end runs
// end_background_focus.
class BackgroundFocus {
 public:
  BackgroundFocus(os::WindowHandle root, os::WindowHandle focus, os::ThreadId thread, bool activation_faked);
  BackgroundFocus(BackgroundFocus&& other) noexcept;
  BackgroundFocus& operator=(BackgroundFocus&& other) noexcept;
  BackgroundFocus(const BackgroundFocus&) = delete;
  BackgroundFocus& operator=(const BackgroundFocus&) = delete;
  ~BackgroundFocus();

  os::WindowHandle root() const { return root_; }
  // The window that receives posted keys and characters: the root or its focused child.
  os::WindowHandle focus() const { return focus_; }
  os::ThreadId thread() const { return thread_; }
  // False when the window was in front, so nothing was faked and real input reaches it.
  bool activation_faked() const { return activation_faked_; }

 private:
  friend void end_background_focus(BackgroundFocus& focus);
  os::WindowHandle root_;
  os::WindowHandle focus_;
  os::ThreadId thread_ = 0;
  bool activation_faked_ = false;
  bool open_ = true;
};

// Any window of the target program; its root is used. The first user of a root that is not in
// front posts the activation and waits 80 ms for the window to take it.
BackgroundFocus begin_background_focus(os::WindowHandle window);

// Runs once per record, from its destructor; only the last user of a root posts the deactivation,
// and only when it faked the activation and the window has not come to the front meanwhile.
void end_background_focus(BackgroundFocus& focus);

// Users of a root's faked activation; 0 when it has none.
std::uint32_t background_focus_users(os::WindowHandle root);

}  // namespace talvoro::inputs
