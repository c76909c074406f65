#include "printwin/vision_pass.h"

#include <string>

#include "capture/frame_access.h"
#include "os/system_dpi.h"

namespace talvoro::printwin {

double system_scale() {
  const std::uint32_t dpi = os::dpi_for_system();
  return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0;
}

VisionPass new_vision_pass(capture::SharedCapture& capture, bool whole_screen) {
  VisionPass pass;
  pass.source_tag = whole_screen ? kWholeScreenTag : kForegroundTag;
  capture::watch_changes(capture, std::string(pass.source_tag));
  pass.scale = system_scale();
  pass.whole_screen = whole_screen;
  return pass;
}

void print_window_picture(VisionPass& pass, std::optional<os::WindowHandle> window) {
  pass.window_picture = window ? take_window_picture(*window, black_windows()) : std::nullopt;
  pass.picture_from_window = pass.window_picture.has_value();
}

std::optional<BgraImage> crop_window_picture(const VisionPass& pass, capture::SharedCapture& capture,
                                             std::int64_t x1, std::int64_t y1, std::int64_t x2,
                                             std::int64_t y2) {
  return crop_picture(pass.window_picture, capture, x1, y1, x2, y2);
}

}  // namespace talvoro::printwin
