#include "ocr/ocr_engines.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/unicode.h"
#include "ocr/ocr_settings.h"

namespace talvoro::ocr {

namespace {

constexpr std::uint32_t kDefaultMaxDimension = 10000;

}  // namespace

OcrEngines create_ocr_engines(const std::optional<std::string>& language) {
  os::ocr_enter_apartment();
  OcrEngines engines;
  std::optional<os::OcrEngine> primary;
  if (language) primary = os::ocr_engine_for_language(*language);
  if (!primary) primary = os::ocr_engine_for_profile();
  if (!primary) return engines;
  engines.primary = primary;
  engines.label = os::ocr_engine_language(*primary).value_or("?");
  if (!language && !to_lower(engines.label).starts_with("en")) {
    if ((engines.english = os::ocr_engine_for_language("en-US"))) engines.label += "+en-US";
  }
  engines.max_dimension = os::ocr_max_image_dimension().value_or(kDefaultMaxDimension);
  return engines;
}

struct OcrStore::State {
  std::function<OcrEngines()> setup;
  std::once_flag once;
  OcrEngines engines;  // not changed after the set-up
  std::atomic<bool> started{false};
  std::atomic<bool> ready{false};

  std::mutex mutex;
  std::condition_variable released;
  bool taken = false;
};

OcrStore::OcrStore(std::function<OcrEngines()> setup) : state_(std::make_shared<State>()) {
  state_->setup = std::move(setup);
}

const OcrEngines& OcrStore::engines() {
  std::call_once(state_->once, [this] {
    state_->started.store(true, std::memory_order_release);
    state_->engines = state_->setup();
    state_->ready.store(true, std::memory_order_release);
  });
  return state_->engines;
}

std::string OcrStore::language_label() {
  const OcrEngines& e = engines();
  return e.primary ? e.label : std::string("unavailable");
}

std::string OcrStore::known_language_label() {
  if (!state_->ready.load(std::memory_order_acquire))
    return state_->started.load(std::memory_order_acquire) ? "starting" : "unavailable";
  const OcrEngines& e = state_->engines;
  return e.primary ? e.label : std::string("unavailable");
}

bool OcrStore::available() {
  return engines().primary.has_value();
}

std::optional<OcrLock> OcrStore::take(os::SteadyTime deadline) {
  engines();
  std::shared_ptr<State> state = state_;
  std::unique_lock lock(state->mutex);
  if (!os::clock().wait_until(lock, state->released, deadline, [&] { return !state->taken; }))
    return std::nullopt;
  state->taken = true;
  return OcrLock(static_cast<const void*>(state.get()), [state](const void*) {
    {
      std::lock_guard again(state->mutex);
      state->taken = false;
    }
    state->released.notify_all();
  });
}

OcrStore& ocr_engine_store() {
  static OcrStore& store = *new OcrStore([] { return create_ocr_engines(load_ocr_settings().language); });
  return store;
}

std::string ocr_language_label() {
  return ocr_engine_store().known_language_label();
}

bool ocr_available() {
  return ocr_engine_store().available();
}

}  // namespace talvoro::ocr
