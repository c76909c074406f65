#include "vision/vision_ports.h"

#include <algorithm>

#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "ocr/blocked_mask.h"
#include "ocr/overlay_mask.h"
#include "vision/icon_labels.h"
#include "vision/pixel_pass.h"

namespace talvoro::vision {

void install_vision_ports(map::MapPorts& ports, std::shared_ptr<capture::SharedCapture> c,
                          const PixelPassTools& tools) {
  const map::MapPorts* desktop = &ports;
  auto hide_blocked = [desktop](printwin::BgraImage& crop, std::int64_t x, std::int64_t y) {
    read::hide_for_reading(*desktop, crop.pixels, 4, static_cast<std::uint32_t>(crop.width),
                           static_cast<std::uint32_t>(crop.height), x, y);
  };
  ports.new_vision_pass = [c](bool whole_screen) { return printwin::new_vision_pass(*c, whole_screen); };
  ports.scan_window_pixels = [c, &tools, hide_blocked](printwin::VisionPass& pass,
                                                       std::optional<map::WindowHandle> window,
                                                       const map::MapRect& r) {
    std::vector<compose::VisionElement> out;
    std::optional<os::WindowHandle> handle;
    if (window) handle = os::WindowHandle(static_cast<std::uintptr_t>(*window));
    scan_window_pixels(pass, *c, handle, cv::Box{r.left, r.top, r.right, r.bottom}, tools, out, hide_blocked);
    return out;
  };
  ports.label_known_icons = [c, hide_blocked](const std::string& exe,
                                              std::vector<compose::VisionElement>& elements,
                                              const printwin::VisionPass& pass, const map::MapRect& window) {
    if (load_icon_store(exe)->empty()) return std::vector<IconRename>{};
    if (const std::optional<printwin::WindowPicture>& picture = pass.window_picture) {
      return label_known_icons(exe, elements, picture->pixels, static_cast<std::uint64_t>(picture->width),
                               static_cast<std::uint64_t>(picture->height), picture->left, picture->top);
    }
    std::optional<capture::Frame> frame = capture::copy_frame_region(
        *c, capture::PixelRect{window.left, window.top, window.right, window.bottom});
    if (!frame) return std::vector<IconRename>{};
    const std::int64_t left = std::max<std::int64_t>(window.left, 0),
                       top = std::max<std::int64_t>(window.top, 0);
    hide_blocked(*frame, left, top);
    return label_known_icons(exe, elements, frame->pixels, frame->width, frame->height, left, top);
  };
  ports.icon_names_not_read = [](const std::string& exe) { return icon_names_not_read(exe); };
}

void install_vision_ports(map::MapPorts& ports) {
  install_vision_ports(ports, capture::capture_state(), default_pixel_tools());
}

}  // namespace talvoro::vision
