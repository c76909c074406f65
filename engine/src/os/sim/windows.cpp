#include "os/windows.h"

#include <atomic>

#include "os/sim/desktop.h"
#include "os/sim/input_journal.h"

namespace talvoro::os {

using sim::desktop;

std::vector<WindowHandle> enum_windows() {
  return desktop().enum_windows();
}
std::vector<WindowHandle> enum_child_windows(WindowHandle parent) {
  return desktop().enum_child_windows(parent);
}
bool is_window(WindowHandle h) {
  return desktop().is_window(h);
}
WindowHandle window_from_point(Point p) {
  return desktop().window_from_point(p);
}
WindowHandle ancestor(WindowHandle h, AncestorKind kind) {
  return desktop().ancestor(h, kind);
}
bool is_child(WindowHandle parent, WindowHandle w) {
  std::optional<sim::SimWindow> cur = desktop().window(w);
  // The parent chain of a hand-made scene could loop; a desktop has far fewer levels than this.
  for (int depth = 0; cur && cur->parent && depth < 1000; ++depth) {
    if (cur->parent == parent) return true;
    cur = desktop().window(cur->parent);
  }
  return false;
}

WindowHandle window_owner(WindowHandle h) {
  std::optional<sim::SimWindow> w = desktop().window(h);
  return w && !w->parent ? w->owner : WindowHandle{};
}
WindowHandle window_parent(WindowHandle h) {
  std::optional<sim::SimWindow> w = desktop().window(h);
  if (!w) return {};
  return w->parent ? w->parent : w->owner;
}
std::int32_t dialog_control_id(WindowHandle h) {
  std::optional<sim::SimWindow> w = desktop().window(h);
  return w && w->parent ? w->control_id : 0;
}
WindowHandle desktop_window() {
  return sim::kSimDesktopWindow;
}

std::u16string internal_window_text(WindowHandle h, std::size_t max_units) {
  return desktop().internal_window_text(h, max_units);
}
std::u16string class_name(WindowHandle h, std::size_t max_units) {
  return desktop().class_name(h, max_units);
}
ThreadProcess window_thread_process_id(WindowHandle h) {
  return desktop().window_thread_process_id(h);
}

bool is_window_visible(WindowHandle h) {
  return desktop().is_window_visible(h);
}
bool is_iconic(WindowHandle h) {
  return desktop().is_iconic(h);
}

// The stand-in's windows are never maximised.
bool is_zoomed(WindowHandle) {
  return false;
}

std::optional<Rect> window_rect(WindowHandle h) {
  return desktop().window_rect(h);
}
std::optional<Rect> client_rect(WindowHandle h) {
  return desktop().client_rect(h);
}
std::optional<Point> client_to_screen(WindowHandle h, Point p) {
  return desktop().client_to_screen(h, p);
}
std::optional<Point> screen_to_client(WindowHandle h, Point p) {
  std::optional<Point> origin = desktop().client_to_screen(h, Point{0, 0});
  if (!origin) return std::nullopt;
  return Point{p.x - origin->x, p.y - origin->y};
}
std::optional<Rect> dwm_extended_frame_bounds(WindowHandle h) {
  return desktop().dwm_extended_frame_bounds(h);
}
std::optional<std::uint32_t> dwm_cloaked(WindowHandle h) {
  return desktop().dwm_cloaked(h);
}

std::int64_t window_style(WindowHandle h) {
  std::optional<sim::SimWindow> w = desktop().window(h);
  return w ? w->style : 0;
}
std::int64_t window_ex_style(WindowHandle h) {
  return desktop().window_ex_style(h);
}
std::int64_t set_window_ex_style(WindowHandle h, std::int64_t s) {
  return desktop().set_window_ex_style(h, s);
}
std::optional<LayeredAttributes> layered_window_attributes(WindowHandle h) {
  return desktop().layered_window_attributes(h);
}
bool set_layered_window_attributes(WindowHandle h, const LayeredAttributes& a) {
  return desktop().set_layered_window_attributes(h, a);
}
bool redraw_window(WindowHandle h, std::uint32_t rdw_flags) {
  return desktop().redraw_window(h, rdw_flags);
}

bool show_window(WindowHandle h, ShowCommand cmd) {
  return desktop().show_window(h, cmd);
}
bool set_window_pos(WindowHandle h, WindowHandle insert_after, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, std::uint32_t swp_flags) {
  return desktop().set_window_pos(h, insert_after, x, y, cx, cy, swp_flags);
}
bool bring_window_to_top(WindowHandle h) {
  return desktop().bring_window_to_top(h);
}
WindowHandle foreground_window() {
  return desktop().foreground_window();
}
bool set_foreground_window(WindowHandle h) {
  return desktop().set_foreground_window(h);
}

ThreadId current_thread_id() {
  // Stable per thread and far from the ids the scenes give their windows' threads.
  static std::atomic<ThreadId> next{0x70000000};
  thread_local ThreadId id = next.fetch_add(4);
  return id;
}

bool attach_thread_input(ThreadId from, ThreadId to, bool attach) {
  bool done = desktop().attach_thread_input(from, to, attach);
  sim::record_input_event(sim::InputAttach{from, to, attach, done});
  return done;
}

std::optional<std::u16string> process_image_path(ProcessId pid, std::size_t max_units) {
  return desktop().process_image_path(pid, max_units);
}

std::int32_t system_metric(SystemMetric m) {
  return desktop().system_metric(m);
}
bool window_dpi_unaware(WindowHandle h) {
  std::optional<sim::SimWindow> w = desktop().window(h);
  return w && w->dpi_unaware;
}
std::uint32_t dpi_for_window(WindowHandle h) {
  return desktop().dpi_for_window(h);
}
std::optional<Point> cursor_pos() {
  return desktop().cursor_pos();
}

}  // namespace talvoro::os
