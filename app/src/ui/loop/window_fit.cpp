#include "ui/loop/window_fit.h"

#include <algorithm>

namespace talvoro::ui {

os::Rect fitted_frame(const os::Rect& frame, const os::Rect& area) {
  const std::int32_t width = std::min(frame.width(), area.width());
  const std::int32_t height = std::min(frame.height(), area.height());
  const std::int32_t left = std::clamp(frame.left, area.left, area.right - width);
  const std::int32_t top = std::clamp(frame.top, area.top, area.bottom - height);
  return {left, top, left + width, top + height};
}

void fit_into_work_area(os::WindowHandle window) {
  if (os::is_zoomed(window) || os::is_iconic(window)) return;
  const std::optional<os::Rect> frame = os::window_rect(window);
  const std::optional<os::Rect> area = os::ui_monitor_work_area(window);
  if (!frame || !area || area->width() <= 0 || area->height() <= 0) return;
  const os::Rect fitted = fitted_frame(*frame, *area);
  if (fitted == *frame) return;
  os::set_window_pos(window, os::WindowHandle{}, fitted.left, fitted.top, fitted.width(), fitted.height(),
                     os::swp::kNoZOrder | os::swp::kNoActivate);
}

}  // namespace talvoro::ui
