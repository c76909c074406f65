#include "ocr/ocr_ports.h"

#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "ocr/blocked_mask.h"
#include "ocr/ocr_engines.h"
#include "ocr/ocr_image.h"
#include "ocr/ocr_settings.h"
#include "ocr/overlay_mask.h"

namespace talvoro::ocr {

void install_ocr_ports(map::MapPorts& ports) {
  ports.ocr_mode = [] { return load_ocr_settings().mode; };
  ports.ocr_engine_available = [] { return ocr_available(); };
  ports.ocr_language_label = [] { return ocr_language_label(); };
  const map::MapPorts* desktop = &ports;
  ports.ocr_area = [desktop](const map::MapRect& area) -> map::OcrAreaLines {
    std::optional<capture::Frame> copy = capture::copy_frame_region(
        *capture::capture_state(), capture::PixelRect{area.left, area.top, area.right, area.bottom});
    if (!copy) return tl::unexpected(map::OcrAreaMiss::NoFrame);
    const auto w = static_cast<std::uint32_t>(copy->width), h = static_cast<std::uint32_t>(copy->height);
    const std::int64_t left = std::max<std::int64_t>(area.left, 0), top = std::max<std::int64_t>(area.top, 0);
    read::hide_for_reading(*desktop, copy->pixels, 4, w, h, left, top);
    auto read = read_ocr_image(copy->pixels, w, h, left, top);
    if (!read)
      return tl::unexpected(ocr_gave_up(read.error()) ? map::OcrAreaMiss::GaveUp : map::OcrAreaMiss::Unread);
    std::vector<map::OcrTextLine> out;
    for (const OcrLine& l : *read) {
      map::OcrTextLine line{l.text, map::MapRect{l.box.left, l.box.top, l.box.right, l.box.bottom}, {}};
      for (const ocrtext::OcrWord& w : l.words)
        line.words.push_back(
            map::OcrTextWord{w.text, map::MapRect{w.box.left, w.box.top, w.box.right, w.box.bottom}});
      out.push_back(std::move(line));
    }
    return out;
  };
}

}  // namespace talvoro::ocr
