#pragma once
// The tool bodies of `screenshot` and `read_text`.

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "capture/shared_capture.h"
#include "catalogue/args_reading.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"
#include "ocr/ocr_engines.h"
#include "read/read_text.h"
#include "read/screenshot.h"
#include "tools/router.h"

namespace talvoro::tools {

// What the two tools read besides the engine: the capture, the OCR engines and the elements.
struct ReadingServices {
  capture::SharedCapture& capture;
  ocr::OcrStore& ocr;
  read::ElementReading elements;
};

// Elements of the engine's map, found by the actions' lookup and read by a job on the "uia" worker
// that is given up after 10 s.
read::ElementReading element_reading(map::Engine& engine);

// The process's own.
ReadingServices process_reading_services();

// Refuses while paused, notes the activity, runs the blocking task: two content items, the image
// first, on success.
CallOutcome handle_screenshot(map::Engine& engine, const ReadingServices& services,
                              const ScreenshotArgs& args);
tl::expected<read::Screenshot, StepOutcome> run_screenshot_blocking(map::Engine& engine,
                                                                    const ReadingServices& services,
                                                                    const ScreenshotArgs& args);

// The presence runner refuses while paused, counts the call with its arguments and notes the
// activity.
CallOutcome handle_read_text(map::Engine& engine, const ReadingServices& services, const ReadTextArgs& args);
StepOutcome read_text_work(map::Engine& engine, const ReadingServices& services, const ReadTextArgs& args);

}  // namespace talvoro::tools
