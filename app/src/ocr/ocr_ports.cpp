#include "ocr/ocr_ports.h"

#include <algorithm>

#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "ocr/blocked_mask.h"
#include "ocr/ocr_engines.h"
#include "ocr/ocr_image.h"
#include "ocr/ocr_settings.h"
#include "ocr/overlay_mask.h"

namespace talvoro::ocr {

std::vector<ocrtext::OcrLine> ocr_lines_of(const std::vector<map::OcrTextLine>& lines) {
  std::vector<ocrtext::OcrLine> out;
  for (const map::OcrTextLine& l : lines) {
    ocrtext::OcrLine line{l.text, {}, {l.box.left, l.box.top, l.box.right, l.box.bottom}};
    for (const map::OcrTextWord& w : l.words)
      line.words.push_back(ocrtext::OcrWord{w.text, {w.box.left, w.box.top, w.box.right, w.box.bottom}});
    if (line.words.empty()) line.words.push_back(ocrtext::OcrWord{line.text, line.box});
    out.push_back(std::move(line));
  }
  return out;
}

void install_ocr_ports(map::MapPorts& ports) {
  ports.ocr_mode = [] { return load_ocr_settings().mode; };
  ports.ocr_engine_available = [] { return ocr_available(); };
  ports.ocr_language_label = [] { return ocr_language_label(); };
  const map::MapPorts* desktop = &ports;
  ports.ocr_area = [desktop](const map::MapRect& area,
                             const std::vector<map::OcrTextLine>& context) -> map::OcrAreaLines {
    std::optional<capture::Frame> copy = capture::copy_frame_region(
        *capture::capture_state(), capture::PixelRect{area.left, area.top, area.right, area.bottom});
    if (!copy) return tl::unexpected(map::OcrAreaMiss::NoFrame);
    const auto w = static_cast<std::uint32_t>(copy->width), h = static_cast<std::uint32_t>(copy->height);
    const std::int64_t left = std::max<std::int64_t>(area.left, 0), top = std::max<std::int64_t>(area.top, 0);
    read::hide_for_reading(*desktop, copy->pixels, 4, w, h, left, top);
    auto read = read_ocr_image(copy->pixels, w, h, left, top, ocr_lines_of(context));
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
  // Cells of 8 pixels that hold a drawn pixel of an overlay, in runs along each row of cells: a
  // frame marks its ring, not what it frames.
  ports.overlay_marks = [] {
    constexpr std::int64_t kCell = 8;
    std::vector<map::MapRect> out;
    for (const read::PlacedOverlay& o : read::placed_overlays()) {
      const capture::OverlayFootprint& f = *o.footprint;
      const std::int64_t cols = (f.width + kCell - 1) / kCell, rows = (f.height + kCell - 1) / kCell;
      std::vector<std::uint8_t> drawn(static_cast<std::size_t>(cols * rows), 0);
      for (std::int64_t y = 0; y < f.height; ++y)
        for (std::int64_t x = 0; x < f.width; ++x)
          if (capture::see_through(f, static_cast<std::size_t>(y * f.width + x)) != 255)
            drawn[static_cast<std::size_t>(y / kCell * cols + x / kCell)] = 1;
      for (std::int64_t cy = 0; cy < rows; ++cy) {
        for (std::int64_t cx = 0; cx < cols;) {
          if (!drawn[static_cast<std::size_t>(cy * cols + cx)]) {
            ++cx;
            continue;
          }
          const std::int64_t start = cx;
          while (cx < cols && drawn[static_cast<std::size_t>(cy * cols + cx)]) ++cx;
          out.push_back(map::MapRect{o.rect.left + start * kCell, o.rect.top + cy * kCell,
                                     o.rect.left + std::min(cx * kCell, std::int64_t{f.width}),
                                     o.rect.top + std::min((cy + 1) * kCell, std::int64_t{f.height})});
        }
      }
    }
    return out;
  };
}

}  // namespace talvoro::ocr
