#include "read/read_text.h"

#include <algorithm>
#include <cstdlib>

#include "base/quoting.h"
#include "base/utf.h"

#include <fmt/format.h>

#include "capture/frame_access.h"
#include "map/freshness.h"
#include "map/window_list.h"
#include "ocr/blocked_mask.h"
#include "ocr/ocr_image.h"
#include "ocr/ocr_ports.h"
#include "ocr/overlay_mask.h"
#include "ocrtext/lookalikes.h"
#include "read/text_tidy.h"

namespace talvoro::read {

namespace {

constexpr const char* kNoFrame = "no frame (capture paused or empty region)";
constexpr const char* kGaveUp =
    "TimeoutError: OCR gave up after 10 s; the text of this area is unread — call read_text again";
constexpr std::size_t kHeaderNameCharacters = 60;
constexpr const char* kMainContentNote = " (main content; full=true for the whole page)";

bool overlaps(const map::MapRect& a, const map::MapRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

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
  hide_for_reading(engine.ports, copy->pixels, 4, w, h, rect.left, rect.top);
  // Part of the window the map read: its other lines settle what this part alone cannot, and a
  // line read there as well keeps that reading.
  std::vector<map::OcrTextLine> earlier;
  {
    std::lock_guard lock(engine.state_lock);
    const map::OcrCache& cache = engine.state.ocr_cache;
    const map::MapRect read{rect.left, rect.top, rect.right, rect.bottom};
    if (cache.state == map::OcrCacheState::Filled && overlaps(cache.area, read)) earlier = cache.lines;
  }
  std::vector<map::OcrTextLine> context;
  for (const map::OcrTextLine& l : earlier)
    if (!overlaps(l.box, map::MapRect{rect.left, rect.top, rect.right, rect.bottom})) context.push_back(l);
  auto lines =
      ocr::read_ocr_image(store, copy->pixels, w, h, rect.left, rect.top, ocr::ocr_lines_of(context));
  // A reading that did not come is no reading of an empty area.
  if (!lines)
    return tl::unexpected(ocr::ocr_gave_up(lines.error()) ? std::string(kGaveUp)
                                                          : "RuntimeError: " + lines.error());
  for (ocrtext::OcrLine& l : *lines) {
    for (const map::OcrTextLine& e : earlier) {
      const ocrtext::OcrBox box{e.box.left, e.box.top, e.box.right, e.box.bottom};
      if (!ocrtext::read_again(l.box, l.text, box, e.text)) continue;
      l.text = e.text;
      break;
    }
  }
  return ocr_result_text(store.language_label(), rect, *lines);
}

std::string element_result_text(const map::LiveElement& element, const std::string& text, bool main_content) {
  std::size_t shown = 0;
  for (std::size_t n = 0; n < kHeaderNameCharacters && shown < element.name.size(); ++n)
    next_code_point(element.name, shown);
  return fmt::format("[{} {} \"{}\": {} chars, from the app{}]\n{}", element.id, element.role,
                     std::string_view(element.name).substr(0, shown), utf8_length(text),
                     main_content ? kMainContentNote : "", text);
}

namespace {

tl::expected<std::string, std::string> read_element(map::Engine& engine, capture::SharedCapture& capture,
                                                    ocr::OcrStore& store, const ElementReading& elements,
                                                    const std::string& id, bool full) {
  auto found = elements.find(id);
  if (!found) return tl::unexpected(found.error());
  map::LiveElement element = std::move(*found);
  if (elements.offscreen && elements.offscreen(element)) {
    // Scrolled away in a window in the back: the same control where it is now, if the map has it.
    map::refresh_map_if_stale(engine, false, true, std::nullopt);
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info) {
      const map::LiveElement* nearest = nullptr;
      std::int64_t best = 0;
      for (const map::LiveElement& e : engine.state.info->elements) {
        if (e.window != element.window || e.role != element.role || e.name != element.name) continue;
        const std::int64_t d = std::abs(std::int64_t{e.rect.left} - element.rect.left) +
                               std::abs(std::int64_t{e.rect.top} - element.rect.top);
        if (!nearest || d < best) {
          nearest = &e;
          best = d;
        }
      }
      if (nearest) element = *nearest;
    }
  }
  const map::LiveRect& r = element.rect;
  Region rect{r.left, r.top, r.right, r.bottom};
  // An OCR line's or a pixel element's box holds its glyphs tightly, and OCR reads a picture better
  // with some ground around them ("nvoice" for a tight "Invoice"): the margin of a screenshot of a
  // target.
  if (element.source == "ocr" || element.source == "vision")
    rect = Region{rect.left - kTargetMargin, rect.top - kTargetMargin, rect.right + kTargetMargin,
                  rect.bottom + kTargetMargin};
  if (element.source != "uia" || !element.live || element.live_index == map::kNoLiveIndex || !elements.read)
    return read_rect_by_ocr(engine, capture, store, rect);
  const bool main_content = !full && element.role == "doc";
  auto reply = elements.read(element, main_content);
  if (!reply) return tl::unexpected(reply.error());
  switch (reply->kind) {
    case ElementTextReply::Kind::Failure:
      return tl::unexpected(os_error_text(reply->text));
    case ElementTextReply::Kind::None:
      return read_rect_by_ocr(engine, capture, store, rect);
    case ElementTextReply::Kind::Found:
      break;
  }
  std::string text = normalize_line_breaks(reply->text);
  if (reply->from_text_pattern) text = tidy_document_text(text);
  return element_result_text(element, text, main_content);
}

}  // namespace

tl::expected<std::string, std::string> read_text_tool(map::Engine& engine, capture::SharedCapture& capture,
                                                      ocr::OcrStore& store, const ElementReading& elements,
                                                      ReadTextRequest request) {
  map::wait_screen_settled(engine);
  if (request.target) return read_element(engine, capture, store, elements, *request.target, request.full);
  auto region = parse_region(request.region);
  if (!region) return tl::unexpected(region.error());
  if (*region) return read_rect_by_ocr(engine, capture, store, **region);
  if (request.window) {
    std::vector<map::ListedWindow> found = map::find_windows_by_name(engine, *request.window);
    if (found.empty())
      return tl::unexpected("LookupError: window " + py_repr(echo_cut(*request.window)) + " not found");
    return read_rect_by_ocr(engine, capture, store, frame_rect(found.front().rect));
  }
  for (const map::ListedWindow& w : map::list_top_windows(engine)) {
    if (w.foreground) return read_rect_by_ocr(engine, capture, store, frame_rect(w.rect));
  }
  return tl::unexpected(std::string("RuntimeError: no readable foreground window"));
}

}  // namespace talvoro::read
