#include "wm/z_order.h"

#include "os/input.h"
#include "wm/window_info.h"

namespace talvoro::wm {

bool bring_to_front(os::WindowHandle w) {
  if (os::is_iconic(w)) os::show_window(w, os::ShowCommand::Restore);
  // A zero mouse move counts as user input, which the foreground rules ask of the caller.
  os::Input nudge = os::MouseInput{0, 0, 0, os::mouse_flag::kMove, 0, 0};
  os::send_input({&nudge, 1});
  os::bring_window_to_top(w);
  bool ok = os::set_foreground_window(w);
  if (ok && foreground_top_window() == w) return true;

  os::WindowHandle front = foreground_top_window();
  os::ThreadId front_thread = front ? os::window_thread_process_id(front).thread_id : 0;
  os::ThreadId self = os::current_thread_id();
  if (front_thread == 0 || front_thread == self || !os::attach_thread_input(self, front_thread, true))
    return ok;
  os::bring_window_to_top(w);
  bool again = os::set_foreground_window(w);
  os::attach_thread_input(self, front_thread, false);
  return again;
}

bool send_to_bottom(os::WindowHandle w) {
  if (os::is_iconic(w)) os::show_window(w, os::ShowCommand::ShowNoActivate);
  return os::set_window_pos(w, os::kHwndBottom, 0, 0, 0, 0,
                            os::swp::kNoActivate | os::swp::kNoMove | os::swp::kNoSize);
}

}  // namespace talvoro::wm
