#include "wm/window_facts.h"

#include "base/utf.h"
#include "os/windows.h"
#include "wm/window_info.h"

namespace talvoro::uia {

namespace {

constexpr std::size_t kShortClassUnits = 32;
constexpr std::size_t kMenuUnits = 256;
constexpr std::uint32_t kGetTextLength = 0x000E;  // WM_GETTEXTLENGTH
constexpr std::uint32_t kFieldTimeoutMs = 300;
constexpr std::uint32_t kRaiseFlags = os::swp::kNoActivate | os::swp::kNoMove | os::swp::kNoSize;
constexpr std::uint32_t kRedrawAll =
    os::rdw::kInvalidate | os::rdw::kErase | os::rdw::kAllChildren | os::rdw::kFrame;

}  // namespace

os::Rect window_frame(WindowHandle w) {
  return wm::window_bounds(w);
}

ScreenSize primary_screen_size() {
  auto [width, height] = wm::screen_size();
  return {width, height};
}

std::string window_class(WindowHandle w) {
  return wm::window_class_name(w);
}
std::string window_title(WindowHandle w) {
  return wm::window_title(w);
}
std::uint32_t window_process(WindowHandle w) {
  return os::window_thread_process_id(w).process_id;
}

std::optional<WindowHandle> root_window_at(std::int32_t x, std::int32_t y) {
  WindowHandle hit = os::window_from_point({x, y});
  if (!hit) return std::nullopt;
  WindowHandle root = os::ancestor(hit, os::AncestorKind::Root);
  if (!root) return std::nullopt;
  return root;
}

std::optional<std::int64_t> window_text_length(WindowHandle w) {
  return os::send_message_timeout(w, kGetTextLength, 0, 0, kFieldTimeoutMs);
}

std::vector<WindowHandle> descendant_windows(WindowHandle w) {
  return os::enum_child_windows(w);
}
bool window_visible(WindowHandle w) {
  return os::is_window_visible(w);
}
std::string window_class_short(WindowHandle w) {
  return utf16_to_utf8(os::class_name(w, kShortClassUnits));
}
std::optional<os::Rect> window_client_rect(WindowHandle w) {
  return os::client_rect(w);
}

std::optional<std::pair<std::int32_t, std::int32_t>> client_origin_on_screen(WindowHandle w) {
  auto p = os::client_to_screen(w, {0, 0});
  if (!p) return std::nullopt;
  return std::make_pair(p->x, p->y);
}

std::optional<std::intptr_t> send_message_timeout(WindowHandle w, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam,
                                                  std::uint32_t timeout_ms) {
  return os::send_message_timeout(w, message, wparam, lparam, timeout_ms);
}

std::uintptr_t window_menu(WindowHandle w) {
  return os::window_menu(w);
}

std::string menu_string(std::uintptr_t menu, std::int32_t command_id) {
  auto text = os::menu_string(menu, std::uint32_t(command_id), kMenuUnits);
  return text ? utf16_to_utf8(*text) : std::string();
}

WindowHandle foreground_top_window() {
  return wm::foreground_top_window();
}

WindowHandle window_above(WindowHandle w) {
  // GetWindow(GW_HWNDPREV) among the top-level windows.
  WindowHandle previous;
  for (WindowHandle top : os::enum_windows()) {
    if (top == w) return previous;
    previous = top;
  }
  return {};
}

void raise_to_top(WindowHandle w) {
  os::set_window_pos(w, os::kHwndTop, 0, 0, 0, 0, kRaiseFlags);
}
void lower_to_bottom(WindowHandle w) {
  os::set_window_pos(w, os::kHwndBottom, 0, 0, 0, 0, kRaiseFlags);
}
void place_behind(WindowHandle w, WindowHandle after) {
  os::set_window_pos(w, after, 0, 0, 0, 0, kRaiseFlags);
}
void redraw_whole_window(WindowHandle w) {
  os::redraw_window(w, kRedrawAll);
}

}  // namespace talvoro::uia
