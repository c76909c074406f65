#pragma once
// The work of the `read_text` tool: the whole text of an element, or the OCR lines of a region,
// a window or the window in front, each with its centre.

#include <optional>
#include <string>
#include <vector>

#include "capture/shared_capture.h"
#include "map/engine_state.h"
#include "ocr/ocr_engines.h"
#include "ocrtext/ocr_lines.h"
#include "read/element_text.h"
#include "read/region_text.h"
#include "read/screenshot.h"

namespace talvoro::read {

struct ReadTextRequest {
  std::optional<std::string> region, window, target;
  bool full = false;
};

// "[ocr LABEL N lines in (l, t, r, b)]" and one line per OCR line: its text in double quotes and
// its centre.
std::string ocr_result_text(const std::string& label, const Region& rect,
                            const std::vector<ocrtext::OcrLine>& lines);

// How an element named by `target` is found and read from its application.
struct ElementReading {
  ElementLookup find;
  // A UI Automation element of a window in the back that reports itself off screen.
  std::function<bool(const map::LiveElement&)> offscreen;
  // The element's text read on the "uia" thread, or the failure text of a job that could not be
  // sent ("RuntimeError: UI Automation unavailable") or got no answer in 10 s ("TimeoutError: ").
  std::function<tl::expected<ElementTextReply, std::string>(const map::LiveElement&, bool main_content)> read;
};

// "[ID ROLE \"NAME\": N chars, from the app]" (the name's first 60 characters), a line break and the
// text.
std::string element_result_text(const map::LiveElement& element, const std::string& text, bool main_content);

// The outcome: the text read, or a failure text (most begin with their kind).
tl::expected<std::string, std::string> read_text_tool(map::Engine& engine, capture::SharedCapture& capture,
                                                      ocr::OcrStore& store, const ElementReading& elements,
                                                      ReadTextRequest request);

// OCR of a rectangle of the latest frame, clamped to it: the result text, or the no-frame failure.
tl::expected<std::string, std::string> read_rect_by_ocr(map::Engine& engine, capture::SharedCapture& capture,
                                                        ocr::OcrStore& store, Region rect);

}  // namespace talvoro::read
