#pragma once
// The OCR engines of the process: made once, kept behind one lock so that recognitions never
// overlap, and the language label that the status and read_text show.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/clock.h"
#include "os/ocr.h"

namespace talvoro::ocr {

struct OcrEngines {
  std::string label = "?";  // "ru+en-US", "en-US", "?"
  std::optional<os::OcrEngine> primary;
  // Only when no language was configured and the primary engine is not an English one.
  std::optional<os::OcrEngine> english;
  std::uint32_t max_dimension = 0;  // 0 without an engine
};

// Never fails: without any engine the label is "?" and there are no engines.
OcrEngines create_ocr_engines(const std::optional<std::string>& language);

// The lock of the store, held by one recognition. Copies share it; the last one to go lets it go,
// so a recognition the caller stopped waiting for keeps it until the platform has answered.
using OcrLock = std::shared_ptr<const void>;

class OcrStore {
 public:
  // `setup` runs once, on the first thread that needs the engines; others wait for it.
  explicit OcrStore(std::function<OcrEngines()> setup);

  const OcrEngines& engines();
  // The label when there is a primary engine, else "unavailable". Sets the engines up when no one
  // has yet; never waits for a recognition.
  std::string language_label();
  // The same without setting anything up or waiting for a set-up: "starting" while the engines are
  // being set up, "unavailable" before anything asked for them.
  std::string known_language_label();
  bool available();
  // None when the lock is still taken at the deadline.
  std::optional<OcrLock> take(os::SteadyTime deadline);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process's store, set up from the OCR settings (load_ocr_settings, then create_ocr_engines).
OcrStore& ocr_engine_store();

// The store's known label: what the status shows, on any thread, I/O threads included.
std::string ocr_language_label();
bool ocr_available();

}  // namespace talvoro::ocr
