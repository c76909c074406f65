#include "wm/window_info.h"

#include <array>
#include <string_view>

#include "base/unicode.h"
#include "base/utf.h"
#include "os/files.h"
#include "os/shell.h"
#include "wm/app_name.h"

namespace talvoro::wm {

namespace {
bool is_tool_window_kept(WindowHandle w) {
  if (!window_title(w).empty()) return true;
  std::string cls = window_class_name(w);
  return cls == "Shell_TrayWnd" || cls == "#32768";
}
}  // namespace

std::string window_title(WindowHandle w) {
  return utf16_to_utf8(os::internal_window_text(w, kTitleUnits));
}

std::string window_class_name(WindowHandle w) {
  return utf16_to_utf8(os::class_name(w, kClassUnits));
}

Rect window_bounds(WindowHandle w) {
  if (auto frame = os::dwm_extended_frame_bounds(w)) return *frame;
  return os::window_rect(w).value_or(Rect{});
}

std::optional<Rect> client_rect_on_screen(WindowHandle w) {
  auto client = os::client_rect(w);
  if (!client) return std::nullopt;
  // The mapping's own result is not checked: a zero origin is as good an answer as any.
  os::Point origin = os::client_to_screen(w, {0, 0}).value_or(os::Point{});
  return Rect{origin.x, origin.y, origin.x + client->width(), origin.y + client->height()};
}

std::pair<std::int32_t, std::int32_t> screen_size() {
  return {os::system_metric(os::SystemMetric::CxScreen), os::system_metric(os::SystemMetric::CyScreen)};
}

bool is_chrome_inner_window(WindowHandle w) {
  if (window_title(w) == "Chrome Legacy Window") return true;
  static constexpr std::array<std::string_view, 3> kInnerClasses = {
      "Chrome_WidgetWin_0", "Intermediate D3D Window", "Chrome_RenderWidgetHostHWND"};
  std::string cls = window_class_name(w);
  for (std::string_view c : kInnerClasses) {
    if (cls == c) return true;
  }
  return false;
}

WindowHandle owner_top_window(WindowHandle w) {
  WindowHandle root_owner = os::ancestor(w, os::AncestorKind::RootOwner);
  if (root_owner && root_owner != w && !is_chrome_inner_window(root_owner)) return root_owner;

  os::ProcessId pid = os::window_thread_process_id(w).process_id;
  WindowHandle best = w;
  std::int64_t best_area = 0;
  for (WindowHandle cand : list_top_windows()) {
    if (cand == w || os::window_thread_process_id(cand).process_id != pid) continue;
    if (is_chrome_inner_window(cand) || window_title(cand).empty()) continue;
    Rect r = window_bounds(cand);
    std::int64_t area = std::int64_t{r.width()} * std::int64_t{r.height()};
    if (area > best_area) {
      best = cand;
      best_area = area;
    }
  }
  return best;
}

std::string program_name_of(std::string_view exe_name) {
  if (std::size_t slash = exe_name.find_last_of("/\\"); slash != std::string_view::npos)
    exe_name.remove_prefix(slash + 1);
  std::string name = to_lower(exe_name);
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

bool is_own_window(WindowHandle w) {
  if (!w) return false;
  const os::ProcessId pid = os::window_thread_process_id(w).process_id;
  if (pid == 0) return false;
  if (pid == os::current_process_id()) return true;
  const std::optional<std::filesystem::path> own = os::exe_path();
  if (!own) return false;
  const std::string name = program_name_of(process_exe_name(pid));
  return !name.empty() && name == program_name_of(os::path_to_utf8(*own));
}

WindowHandle foreground_top_window() {
  WindowHandle fg = os::foreground_window();
  if (!fg) return WindowHandle{};
  WindowHandle root = os::ancestor(fg, os::AncestorKind::Root);
  if (!root) root = fg;
  return is_chrome_inner_window(root) ? owner_top_window(root) : root;
}

bool collect_top_window(WindowHandle w, std::vector<WindowHandle>& list) {
  if (!os::is_window_visible(w)) return true;
  if (auto cloaked = os::dwm_cloaked(w); cloaked && *cloaked != 0) return true;
  Rect r = window_bounds(w);
  if (r.width() <= 1 || r.height() <= 1) return true;
  if ((os::window_ex_style(w) & os::ex_style::kToolWindow) && !is_tool_window_kept(w)) return true;
  list.push_back(w);
  return true;
}

namespace {

constexpr int kOwnerDepth = 8;  // a dialog over a dialog over a window, and more

bool owned_by(WindowHandle w, WindowHandle owner) {
  for (int i = 0; i < kOwnerDepth && w; ++i) {
    w = os::window_owner(w);
    if (w == owner) return true;
  }
  return false;
}

bool enabled(WindowHandle w) {
  return (os::window_style(w) & os::style::kDisabled) == 0;
}

bool shows(WindowHandle w) {
  return w && os::is_window(w) && os::is_window_visible(w);
}

}  // namespace

WindowHandle window_taking_keys(WindowHandle window) {
  WindowHandle front = foreground_top_window();
  // A window that is gone or hidden (a dialog that just closed) takes no keys: the one in front
  // does. A dialog closing can still be the foreground a moment, hidden: then its owner, which the
  // keys reach once it is gone.
  if (!shows(window)) {
    WindowHandle owner = os::is_window(window) ? os::window_owner(window) : WindowHandle{};
    for (int i = 0; i < kOwnerDepth && owner && !shows(owner); ++i) owner = os::window_owner(owner);
    window = shows(front) ? front : owner;
  }
  // Nothing that shows: the keys go to whatever is in front when they are sent.
  if (!window) return window;
  if (front && front != window && enabled(front) && owned_by(front, window)) return front;
  if (enabled(window)) return window;
  for (WindowHandle w : list_top_windows())
    if (w != window && enabled(w) && owned_by(w, window)) return w;
  return shows(front) ? front : window;
}

std::vector<WindowHandle> list_top_windows() {
  std::vector<WindowHandle> list;
  for (WindowHandle w : os::enum_windows()) {
    if (!collect_top_window(w, list)) break;
  }
  return list;
}

}  // namespace talvoro::wm
