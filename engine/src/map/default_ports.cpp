/*
 * Fills the MapPorts table of callables through which the map code reaches the desktop, screen
 * capture, UI Automation and OCR. desktop_map_ports sets the window and process queries,
 * attach_capture binds the capture calls to one shared capture object, and default_map_ports
 * combines both and adds the tree walker and stand-by OCR answers. Most entries are thin adapters
 * that convert handles and rectangles between the map's types and those of the other modules.
 * Entries set later overwrite earlier ones, so a caller can replace single ports on the returned
 * table.
 */
#include <chrono>

#include "blocklist/blocklist.h"
#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "capture/shared_capture.h"
#include "compose/vision_filters.h"
#include "config/elevation.h"
#include "map/ports.h"
#include "map/uia_walk.h"
#include "os/elevation.h"
#include "os/windows.h"
#include "printwin/vision_pass.h"
#include "uia/channel.h"
#include "uia/scan.h"
#include "uia/worker.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::map {

namespace {

// The map code keeps window handles as plain integers; this and the value member are the two
// directions of the conversion.
os::WindowHandle to_os(WindowHandle w) {
  return os::WindowHandle(static_cast<std::uintptr_t>(w));
}

MapRect to_map(const os::Rect& r) {
  return MapRect{r.left, r.top, r.right, r.bottom};
}

// Collects the figures in groups, each under its own lock. The tracker and status locks are taken
// one after the other and never nested, so no lock order arises between them. The groups are read
// at slightly different moments: frames may already count a frame that the copied heat does not
// reflect.
CaptureFigures figures_of(capture::SharedCapture& c) {
  CaptureFigures f;
  f.size = capture::frame_size(c);
  {
    std::lock_guard lock(c.tracker_lock);
    f.rows = c.tracker.rows;
    f.cols = c.tracker.cols;
    f.heat = c.tracker.heat;
    f.periodic = c.tracker.periodic;
    f.last_change = c.tracker.tile_last_change;
  }
  {
    std::lock_guard lock(c.status_lock);
    f.loop_ms = c.status.loop_ms;
    f.fps_now = c.status.fps_now;
    f.error = c.status.error;
  }
  f.frames = c.frames.load();
  f.new_frames = c.new_frames.load();
  f.dormant = c.dormant.load();
  f.change_seq = capture::current_change_seq(c);
  f.paused_blocked_app = c.paused_blocked_app.load();
  return f;
}

}  // namespace

// Sets only what needs no capture object. The capture, walk and OCR entries stay as MapPorts
// initialises them until the functions below fill them.
MapPorts desktop_map_ports() {
  MapPorts p;
  p.foreground_top_window = [] { return WindowHandle{wm::foreground_top_window().value}; };
  p.top_windows = [] {
    std::vector<WindowHandle> out;
    for (os::WindowHandle w : wm::list_top_windows()) out.push_back(w.value);
    return out;
  };
  p.window_title = [](WindowHandle w) { return wm::window_title(to_os(w)); };
  p.window_class = [](WindowHandle w) { return wm::window_class_name(to_os(w)); };
  p.window_app_name = [](WindowHandle w) { return wm::window_app_name(to_os(w)); };
  p.is_blocked_app = [](std::string_view exe) { return blocklist::is_blocked_app(exe); };
  p.rebuild_blocklist = [](const std::vector<std::string>& names) { blocklist::rebuild_blocklist(names); };
  p.window_bounds = [](WindowHandle w) { return to_map(wm::window_bounds(to_os(w))); };
  p.client_rect_on_screen = [](WindowHandle w) -> std::optional<MapRect> {
    auto r = wm::client_rect_on_screen(to_os(w));
    // No client rectangle stays nullopt, so callers can tell it from an empty rectangle.
    if (!r) return std::nullopt;
    return to_map(*r);
  };
  p.is_minimized = [](WindowHandle w) { return os::is_iconic(to_os(w)); };
  p.is_window = [](WindowHandle w) { return os::is_window(to_os(w)); };
  p.root_window_at = [](std::int64_t x, std::int64_t y) -> WindowHandle {
    os::WindowHandle h =
        os::window_from_point(os::Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    // Returns 0 when no window lies at the point. Otherwise the top-level ancestor is wanted, and
    // the window itself stands in when no root is reported.
    if (!h) return 0;
    os::WindowHandle root = os::ancestor(h, os::AncestorKind::Root);
    return (root ? root : h).value;
  };
  p.screen_size = [] {
    auto [w, h] = wm::screen_size();
    return std::pair<std::int64_t, std::int64_t>{w, h};
  };
  p.process_elevated = [](WindowHandle w) {
    os::ProcessId pid = os::window_thread_process_id(to_os(w)).process_id;
    // Our own process (pid 0 stands for it) is not elevated once we got here.
    if (pid == 0) return false;
    auto elevation = os::process_token_elevation(pid);
    // An elevation that cannot be read counts as not elevated, so true is returned only on a
    // positive answer.
    return elevation && *elevation != 0;
  };
  p.self_elevated = [] { return process_is_elevated(); };
  p.is_own_window = [](WindowHandle w) { return wm::is_own_window(to_os(w)); };
  return p;
}

// Each closure holds its own copy of the shared pointer, so the capture object lives at least as
// long as any port that uses it. The pointer is dereferenced without a test and must not be null.
// Calling this again on the same table rebinds these ports to the new object.
void attach_capture(MapPorts& p, std::shared_ptr<capture::SharedCapture> c) {
  p.current_change_seq = [c] { return capture::current_change_seq(*c); };
  p.wait_for_change = [c](std::uint64_t seen, std::chrono::nanoseconds timeout) {
    return capture::wait_for_change(*c, seen, timeout);
  };
  p.quiet_seconds = [c] { return capture::quiet_seconds(*c, std::nullopt); };
  p.wait_until_still = [c](double quiet, double timeout) {
    capture::wait_until_still(*c, quiet, timeout, std::nullopt);
  };
  p.wait_region_still = [c](double quiet, double timeout, std::optional<MapRect> region) {
    // Without a region the area stays empty, which makes this the same call as wait_until_still
    // above.
    std::optional<capture::PixelRect> area;
    if (region) area = capture::PixelRect{region->left, region->top, region->right, region->bottom};
    capture::wait_until_still(*c, quiet, timeout, area);
  };
  p.set_capture_rate = [c](std::uint32_t fps, std::uint32_t idle) {
    capture::set_capture_rate(*c, fps, idle);
  };
  // Sets the flag and returns its former value in one step, so a caller can tell whether it was
  // the one to change it.
  p.exchange_dormant = [c](bool v) { return c->dormant.exchange(v); };
  p.keep_capture_active = [c] { capture::keep_capture_active(*c); };
  p.frame_counter = [c] { return c->frames.load(); };
  p.wake_capture = [c] {
    {
      // The flag is set under wake_lock so that a thread testing it under the same lock before it
      // waits cannot miss the wake-up. The lock is released before the notify, so the woken thread
      // does not run straight into it.
      std::lock_guard lock(c->wake_lock);
      c->wake = true;
    }
    c->wake_cond.notify_all();
  };
  p.capture_figures = [c] { return figures_of(*c); };
  p.frame_size = [c] { return capture::frame_size(*c); };
  p.copy_frame_region = [c](const MapRect& r) {
    return capture::copy_frame_region(*c, capture::PixelRect{r.left, r.top, r.right, r.bottom});
  };
  p.watch_changes = [c](const std::string& name) { capture::watch_changes(*c, name); };
  // Turns a tile mask into map rectangles. Nullopt is passed on as nullopt, which keeps the case
  // of no mask apart from a mask that yields no regions. The lambda is copied into both ports
  // below, so it does not depend on this function's frame.
  auto areas_of = [c](const std::optional<capture::TileMask>& tiles) -> std::optional<std::vector<MapRect>> {
    if (!tiles) return std::nullopt;
    std::vector<MapRect> out;
    for (const capture::PixelRect& r : capture::changed_regions(*c, tiles->mask, tiles->rows, tiles->cols))
      out.push_back(MapRect{r.left, r.top, r.right, r.bottom});
    return out;
  };
  p.take_changed_areas = [c, areas_of](const std::string& name) {
    return areas_of(capture::take_changed_tiles(*c, name, false));
  };
  p.peek_changed_areas = [c, areas_of](const std::string& name) {
    return areas_of(capture::peek_changed_tiles(*c, name));
  };
  p.new_vision_pass = [c](bool whole_screen) { return printwin::new_vision_pass(*c, whole_screen); };
}

MapPorts default_map_ports() {
  MapPorts p = desktop_map_ports();
  attach_capture(p, capture::capture_state());

  // Created on the first call and shared by every table this function returns. It is allocated and
  // never deleted, so no destructor runs at process exit while another thread may still be
  // walking. Being static, it can be used by the port below without a capture. The sender is asked
  // for through a callable, not fetched once here, so the walker need not hold on to an old one.
  static UiaWalker& walker = *new UiaWalker([] { return uia::uia_job_sender(); });
  p.walk_windows = [](const WalkRequest& request) { return walker.walk(request); };
  p.asleep_pages = [] {
    std::unordered_set<WindowHandle> out;
    for (os::WindowHandle w : uia::asleep_pages_copy()) out.insert(w.value);
    return out;
  };
  p.send_uia_job = [](uia::UiaJob job) {
    auto sender = uia::uia_job_sender();
    // False when there is no sender; the job is then discarded, since it was passed in by value.
    return sender && sender->send(uia::UiaRequest(std::move(job)));
  };

  // The OCR engines are the application's: it installs them before the engine starts. Until then
  // the foreground pass does nothing.
  p.ocr_mode = [] { return std::string("auto"); };
  p.ocr_engine_available = [] { return false; };
  p.ocr_language_label = [] { return std::string("unavailable"); };
  // Answers with a miss instead of an empty list, so that an area nobody read is not taken for one
  // without text.
  p.ocr_area = [](const MapRect&, const std::vector<OcrTextLine>&) -> OcrAreaLines {
    return tl::unexpected(OcrAreaMiss::NoFrame);
  };
  p.is_perf_overlay_text = [](std::string_view text) { return compose::is_perf_overlay_text(text); };
  return p;
}

}  // namespace talvoro::map
