#include "ocr/ocr_engines.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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
  if (!primary) {
    engines.missing.push_back(language.value_or("profile"));
    return engines;
  }
  engines.primary = primary;
  engines.label = os::ocr_engine_language(*primary).value_or("?");
  if (!language && !to_lower(engines.label).starts_with("en")) {
    if ((engines.english = os::ocr_engine_for_language("en-US")))
      engines.label += "+en-US";
    else
      engines.missing.push_back("en-US");
  }
  engines.max_dimension = os::ocr_max_image_dimension().value_or(kDefaultMaxDimension);
  return engines;
}

namespace {

std::size_t reader_count(const OcrEngines& e) {
  return (e.primary ? 1 : 0) + (e.english ? 1 : 0);
}

}  // namespace

struct OcrStore::State {
  std::function<OcrEngines()> setup;
  std::mutex setup_mutex;  // held by the set-up that runs
  // Every set-up that took over, kept so that references handed out stay valid.
  std::vector<std::unique_ptr<const OcrEngines>> kept;
  std::atomic<const OcrEngines*> current{nullptr};
  std::atomic<os::SteadyTime::rep> last_setup{0};
  std::atomic<int> retries{0};  // set-ups since the first; each waits twice as long as the one before
  std::atomic<bool> started{false};

  std::mutex mutex;
  std::condition_variable released;
  bool taken = false;

  bool retry_due(const OcrEngines& e) const {
    if (e.missing.empty()) return false;
    const os::SteadyTime ran{os::SteadyTime::duration(last_setup.load(std::memory_order_acquire))};
    const auto pause = std::min<std::chrono::seconds>(kOcrSetupRetry * (1 << std::min(retries.load(), 5)),
                                                      kOcrSetupRetryMost);
    return os::clock().now() - ran >= pause;
  }

  // With setup_mutex held.
  void run_setup() {
    if (started.exchange(true, std::memory_order_acq_rel)) retries.fetch_add(1);
    auto made = std::make_unique<const OcrEngines>(setup());
    last_setup.store(os::clock().now().time_since_epoch().count(), std::memory_order_release);
    const OcrEngines* now = current.load(std::memory_order_acquire);
    if (now != nullptr && reader_count(*made) <= reader_count(*now)) return;
    current.store(made.get(), std::memory_order_release);
    kept.push_back(std::move(made));
  }
};

OcrStore::OcrStore(std::function<OcrEngines()> setup) : state_(std::make_shared<State>()) {
  state_->setup = std::move(setup);
}

const OcrEngines& OcrStore::engines() {
  State& s = *state_;
  if (const OcrEngines* now = s.current.load(std::memory_order_acquire)) {
    if (!s.retry_due(*now)) return *now;
    // One thread tries again; the others read with what there is meanwhile.
    std::unique_lock lock(s.setup_mutex, std::try_to_lock);
    if (lock.owns_lock() && s.retry_due(*s.current.load(std::memory_order_acquire))) s.run_setup();
    return *s.current.load(std::memory_order_acquire);
  }
  std::lock_guard lock(s.setup_mutex);
  if (s.current.load(std::memory_order_acquire) == nullptr) s.run_setup();
  return *s.current.load(std::memory_order_acquire);
}

std::string OcrStore::language_label() {
  const OcrEngines& e = engines();
  return e.primary ? e.label : std::string("unavailable");
}

std::string OcrStore::known_language_label() {
  const OcrEngines* e = state_->current.load(std::memory_order_acquire);
  if (e == nullptr) return state_->started.load(std::memory_order_acquire) ? "starting" : "unavailable";
  if (!e->primary) return "unavailable";
  std::string label = e->label;
  for (std::size_t i = 0; i < e->missing.size(); ++i)
    label += (i == 0 ? " (no " : ", no ") + e->missing[i] + (i + 1 == e->missing.size() ? " reader)" : "");
  return label;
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
