#include "read/read_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "capture/frame_access.h"
#include "map/freshness.h"
#include "map/window_list.h"
#include "ocr/ocr_image.h"
#include "read/blocked_mask.h"

namespace talvoro::read {

namespace {

constexpr const char* kNoFrame = "no frame (capture paused or empty region)";

Region frame_rect(const map::MapRect& r) {
  return Region{r.left, r.top, r.right, r.bottom};
}

}  // namespace

std::string ocr_result_text(const std::string& label, const Region& rect,
                            const std::vector<ocrtext::OcrLine>& lines) {
  std::string out = fmt::format("[ocr {} {} lines in ({}, {}, {}, {})]", label, lines.size(), rect.left,
                                rect.top, rect.right, rect.bottom);
  for (const ocrtext::OcrLine& l : lines) {
    const __int128 cx = (static_cast<__int128>(l.box.left) + l.box.right) / 2;
    const __int128 cy = (static_cast<__int128>(l.box.top) + l.box.bottom) / 2;
    out +=
        fmt::format("\n\"{}\" @{},{}", l.text, static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy));
  }
  return out;
}

tl::expected<std::string, std::string> read_rect_by_ocr(map::Engine& engine, capture::SharedCapture& capture,
                                                        ocr::OcrStore& store, Region rect) {
  const auto [frame_w, frame_h] = capture::frame_size(capture);
  rect.left = std::max<std::int64_t>(rect.left, 0);
  rect.top = std::max<std::int64_t>(rect.top, 0);
  rect.right = std::min<std::int64_t>(rect.right, static_cast<std::int64_t>(frame_w));
  rect.bottom = std::min<std::int64_t>(rect.bottom, static_cast<std::int64_t>(frame_h));
  std::optional<capture::Frame> copy =
      capture::copy_frame_region(capture, capture::PixelRect{rect.left, rect.top, rect.right, rect.bottom});
  if (!copy) return tl::unexpected(std::string(kNoFrame));
  const auto w = static_cast<std::uint32_t>(copy->width), h = static_cast<std::uint32_t>(copy->height);
  hide_blocked_windows(engine.ports, copy->pixels, 4, w, h, rect.left, rect.top);
  std::vector<ocrtext::OcrLine> lines = ocr::ocr_image(store, copy->pixels, w, h, rect.left, rect.top);
  return ocr_result_text(store.language_label(), rect, lines);
}

tl::expected<std::string, std::string> read_text_tool(map::Engine& engine, capture::SharedCapture& capture,
                                                      ocr::OcrStore& store, const ElementLookup& find_element,
                                                      ReadTextRequest request) {
  map::wait_screen_settled(engine);
  if (request.target) {
    auto element = find_element(*request.target);
    if (!element) return tl::unexpected(element.error());
    const map::LiveRect& r = element->rect;
    return read_rect_by_ocr(engine, capture, store, Region{r.left, r.top, r.right, r.bottom});
  }
  auto region = parse_region(request.region);
  if (!region) return tl::unexpected(region.error());
  if (*region) return read_rect_by_ocr(engine, capture, store, **region);
  if (request.window) {
    std::vector<map::ListedWindow> found = map::find_windows_by_name(engine, *request.window);
    if (found.empty())
      return tl::unexpected("LookupError: window " + py_repr(*request.window) + " not found");
    return read_rect_by_ocr(engine, capture, store, frame_rect(found.front().rect));
  }
  for (const map::ListedWindow& w : map::list_top_windows(engine)) {
    if (w.foreground) return read_rect_by_ocr(engine, capture, store, frame_rect(w.rect));
  }
  return tl::unexpected(std::string("RuntimeError: no readable foreground window"));
}

}  // namespace talvoro::read
