#include "ui/sys/balloon.h"

#include <algorithm>
#include <string>

#include "base/utf.h"
#include "os/shell.h"
#include "os/ui.h"
#include "os/windows.h"

namespace talvoro::ui {

namespace {

constexpr std::uint32_t kLastIconId = 8;

os::WindowHandle own_tray_window() {
  const os::ProcessId self = os::current_process_id();
  for (os::WindowHandle h : os::enum_windows()) {
    if (os::class_name(h, 64) != os::kTrayWindowClass) continue;
    if (os::window_thread_process_id(h).process_id == self) return h;
  }
  return {};
}

}  // namespace

void copy_to_wide_buffer(char16_t* field, std::size_t n, std::string_view text) {
  if (text.empty()) {
    field[0] = u'\0';
    return;
  }
  // Counted in units: a surrogate pair may be cut in half at the limit.
  const std::u16string units = utf8_to_utf16(text);
  const std::size_t count = std::min(units.size(), n - 1);
  std::copy_n(units.begin(), count, field);
  field[count] = u'\0';
}

void tray_balloon(std::string_view title, std::string_view body) {
  const os::WindowHandle window = own_tray_window();
  if (!window) return;
  char16_t title_field[64] = {};
  char16_t body_field[256] = {};
  copy_to_wide_buffer(title_field, title);
  copy_to_wide_buffer(body_field, body);
  for (std::uint32_t id = 1; id <= kLastIconId; ++id) {
    if (os::notify_icon_balloon(window, id, title_field, body_field)) return;
  }
}

}  // namespace talvoro::ui
