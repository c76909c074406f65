#include <algorithm>

#include "base/utf.h"
#include "config/elevation.h"
#include "map/ports.h"
#include "os/windows.h"

namespace talvoro::map {

namespace {

os::WindowHandle to_os(WindowHandle w) {
  return os::WindowHandle(static_cast<std::uintptr_t>(w));
}

MapRect to_map(const os::Rect& r) {
  return MapRect{r.left, r.top, r.right, r.bottom};
}

MapRect bounds(WindowHandle w) {
  if (auto r = os::dwm_extended_frame_bounds(to_os(w))) return to_map(*r);
  if (auto r = os::window_rect(to_os(w))) return to_map(*r);
  return {};
}

std::string title_of(WindowHandle w) {
  return utf16_to_utf8(os::internal_window_text(to_os(w), 512));
}

std::string class_of(WindowHandle w) {
  return utf16_to_utf8(os::class_name(to_os(w), 256));
}

bool chrome_inner(WindowHandle w) {
  std::string cls = class_of(w);
  return title_of(w) == "Chrome Legacy Window" || cls == "Chrome_WidgetWin_0" ||
         cls == "Intermediate D3D Window" || cls == "Chrome_RenderWidgetHostHWND";
}

std::string exe_of(WindowHandle w) {
  os::ThreadProcess tp = os::window_thread_process_id(to_os(w));
  if (tp.process_id == 0) return {};
  auto path = os::process_image_path(tp.process_id, 1024);
  if (!path) return {};
  std::string p = utf16_to_utf8(*path);
  std::size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::vector<WindowHandle> visible_top_windows() {
  std::vector<WindowHandle> out;
  for (os::WindowHandle h : os::enum_windows()) {
    if (!os::is_window_visible(h)) continue;
    if (auto c = os::dwm_cloaked(h); c && *c != 0) continue;
    MapRect r = bounds(h.value);
    if (r.width() <= 1 || r.height() <= 1) continue;
    if (os::window_ex_style(h) & os::ex_style::kToolWindow) {
      std::string cls = class_of(h.value);
      if (title_of(h.value).empty() && cls != "Shell_TrayWnd" && cls != "#32768") continue;
    }
    out.push_back(h.value);
  }
  return out;
}

WindowHandle foreground_top() {
  os::WindowHandle f = os::foreground_window();
  if (!f) return 0;
  os::WindowHandle root = os::ancestor(f, os::AncestorKind::Root);
  if (!root) root = f;
  return root.value;
}

}  // namespace

MapPorts default_map_ports() {
  MapPorts p;
  p.foreground_top_window = foreground_top;
  p.top_windows = visible_top_windows;
  p.window_title = title_of;
  p.window_class = class_of;
  p.window_app_name = exe_of;
  p.is_blocked_app = [](std::string_view) { return false; };
  p.rebuild_blocklist = [](const std::vector<std::string>&) {};
  p.window_bounds = bounds;
  p.client_rect_on_screen = [](WindowHandle w) -> std::optional<MapRect> {
    auto c = os::client_rect(to_os(w));
    if (!c) return std::nullopt;
    auto origin = os::client_to_screen(to_os(w), os::Point{0, 0});
    if (!origin) return std::nullopt;
    return MapRect{origin->x, origin->y, origin->x + c->width(), origin->y + c->height()};
  };
  p.is_minimized = [](WindowHandle w) { return os::is_iconic(to_os(w)); };
  p.is_window = [](WindowHandle w) { return os::is_window(to_os(w)); };
  p.root_window_at = [](std::int64_t x, std::int64_t y) -> WindowHandle {
    os::WindowHandle h =
        os::window_from_point(os::Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    if (!h) return 0;
    os::WindowHandle root = os::ancestor(h, os::AncestorKind::Root);
    return (root ? root : h).value;
  };
  p.screen_size = [] {
    return std::pair<std::int64_t, std::int64_t>{os::system_metric(os::SystemMetric::CxScreen),
                                                 os::system_metric(os::SystemMetric::CyScreen)};
  };
  p.process_elevated = [](WindowHandle) { return false; };
  p.self_elevated = [] { return process_is_elevated(); };

  p.current_change_seq = [] { return std::uint64_t{0}; };
  p.wait_for_change = [](std::uint64_t, std::chrono::nanoseconds timeout) {
    os::clock().sleep_for(timeout);
    return false;
  };
  p.quiet_seconds = [] { return 1e9; };
  p.wait_until_still = [](double, double) {};
  p.set_capture_rate = [](std::uint32_t, std::uint32_t) {};
  p.exchange_dormant = [](bool) { return false; };
  p.keep_capture_active = [] {};
  p.frame_counter = [] { return std::uint64_t{0}; };
  p.wake_capture = [] {};
  p.capture_figures = [] { return CaptureFigures{}; };
  p.frame_size = [] { return std::pair<std::uint64_t, std::uint64_t>{0, 0}; };

  p.walk_windows = [](const WalkRequest&) -> std::optional<std::vector<WalkedWindow>> {
    return std::nullopt;
  };
  p.asleep_pages = [] { return std::unordered_set<WindowHandle>{}; };

  p.ocr_mode = [] { return std::string("auto"); };
  p.ocr_engine_available = [] { return false; };
  p.ocr_language_label = [] { return std::string("unavailable"); };
  p.ocr_area = [](const MapRect&) { return std::vector<OcrTextLine>{}; };
  (void)chrome_inner;
  return p;
}

}  // namespace talvoro::map
