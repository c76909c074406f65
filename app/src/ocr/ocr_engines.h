#pragma once
// The OCR engines of the process: made once, kept behind one lock so that recognitions never
// overlap, and the language label that the status and read_text show.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/ocr.h"

namespace talvoro::ocr {

struct OcrEngines {
  std::string label = "?";  // "ru+en-US", "en-US", "?"
  std::optional<os::OcrEngine> primary;
  // Only when no language was configured and the primary engine is not an English one.
  std::optional<os::OcrEngine> english;
  std::uint32_t max_dimension = 0;  // 0 without an engine
  // What the set-up wanted and could not make: a language tag, or "profile" for the user's own
  // language. Empty when the set-up is complete.
  std::vector<std::string> missing;
};

// Never fails: without any engine the label is "?" and there are no engines.
OcrEngines create_ocr_engines(const std::optional<std::string>& language);

// The lock of the store, held by one recognition. Copies share it; the last one to go lets it go,
// so a recognition the caller stopped waiting for keeps it until the platform has answered.
using OcrLock = std::shared_ptr<const void>;

// A set-up that missed a reader is tried again this long after it ran, each later try twice as long
// after the one before, up to kOcrSetupRetryMost: a passing failure (no file descriptors, a busy
// disk) must not leave the process without its OCR for good, and a reader that is not installed
// costs a set-up only now and then.
inline constexpr std::chrono::seconds kOcrSetupRetry{30};
inline constexpr std::chrono::seconds kOcrSetupRetryMost{600};

class OcrStore {
 public:
  // `setup` runs on the first thread that needs the engines; others wait for it. It runs again
  // when a set-up missed a reader and kOcrSetupRetry has passed, while the others go on with the
  // engines they have; a new set-up that makes more readers takes over.
  explicit OcrStore(std::function<OcrEngines()> setup);

  // The engines in use. Engines once handed out stay valid as long as the store.
  const OcrEngines& engines();
  // The label when there is a primary engine, else "unavailable". Sets the engines up when no one
  // has yet; never waits for a recognition.
  std::string language_label();
  // The same without setting anything up or waiting for a set-up: "starting" while the engines are
  // being set up, "unavailable" before anything asked for them; a reader the set-up missed is named
  // ("ru (no en-US reader)").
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
