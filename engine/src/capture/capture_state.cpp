#include "capture/capture_state.h"

#include "blocklist/blocklist.h"
#include "capture/capture_loop.h"
#include "os/capture.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::capture {

bool blocked_app_in_front() {
  // The root of the foreground window, or the real window behind a Chromium inner one.
  const os::WindowHandle front = wm::foreground_top_window();
  if (!front) return false;
  return blocklist::is_blocked_app(wm::window_app_name(front));
}

std::shared_ptr<SharedCapture> capture_state() {
  // One service for the process: the map, OCR and the reading tools share its frames, and a second
  // caller never starts a second thread.
  static const std::shared_ptr<SharedCapture>& shared = *new std::shared_ptr<SharedCapture>([] {
    // The real clock: the thread runs until the process ends, past any clock a test installs.
    os::Clock& real = os::real_clock();
    StartedCapture started = start_capture(os::make_desktop_frame_source(real), blocked_app_in_front, real);
    started.thread.detach();
    return started.shared;
  }());
  return shared;
}

}  // namespace talvoro::capture
