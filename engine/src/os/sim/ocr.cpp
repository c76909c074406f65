// The stand-in's OCR engines: Tesseract, or the scripted recognizer of the tests.

#include "os/ocr.h"

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "os/ocr_batch.h"
#include "os/sim/ocr_stand_in.h"
#include "os/sim/tesseract_reader.h"
#include "os/thread.h"

namespace talvoro::os {

struct OcrEngineObject {
  std::string tag;
  std::optional<sim::OcrScript> script;          // a scripted engine: the script it was made from
  std::unique_ptr<sim::TesseractReader> reader;  // otherwise Tesseract
};

namespace sim {
namespace {

struct StandIn {
  std::mutex mutex;
  std::vector<std::string> profile{"en-US"};
  std::optional<OcrScript> script;
  std::vector<OcrCall> calls;
  bool held = false;
  std::optional<std::filesystem::path> held_while;  // a file whose presence holds recognitions too
  std::size_t waiting = 0;
  std::condition_variable released;

  bool holding() const {
    std::error_code ec;
    return held || (held_while && std::filesystem::exists(*held_while, ec));
  }
};

StandIn& stand_in() {
  static StandIn& s = *new StandIn;
  return s;
}

// The two languages the stand-in has trained data for.
std::optional<std::string> tesseract_language(std::string_view tag) {
  if (tag == "en-US") return "eng";
  if (tag == "ru") return "rus+eng";
  return std::nullopt;
}

// Recognitions run here, so that a caller may give up waiting while one goes on; the threads live
// as long as the process.
class Workers {
 public:
  Workers() {
    for (int i = 0; i < 2; ++i) {
      std::thread([this] {
        os::set_current_thread_name("ocr");
        // Tesseract's parallel loops spin for cores on a busy machine: one picture took seconds
        // instead of a third of one. Each worker reads its picture on its own thread.
        omp_set_max_active_levels(0);
        run();
      }).detach();
    }
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

Workers& workers() {
  static Workers& w = *new Workers;
  return w;
}

OcrReading scripted_read(const OcrEngineObject& engine, OcrCall call) {
  StandIn& s = stand_in();
  {
    std::unique_lock lock(s.mutex);
    s.calls.push_back(call);
    ++s.waiting;
    // A test in another process learns of the hold from a line in the file, and lets go of it by
    // removing the file, which is looked at again every few milliseconds.
    if (s.held_while && s.holding()) std::ofstream(*s.held_while, std::ios::app) << "held\n";
    while (s.holding()) s.released.wait_for(lock, std::chrono::milliseconds(5));
    --s.waiting;
  }
  const OcrScript& script = *engine.script;
  if (script.read) return script.read(call);
  auto found = script.readings.find(engine.tag);
  if (found == script.readings.end()) return std::vector<RawOcrLine>{};
  return found->second;
}

std::optional<OcrEngine> make_engine(std::string_view tag) {
  StandIn& s = stand_in();
  std::optional<OcrScript> script;
  {
    std::lock_guard lock(s.mutex);
    script = s.script;
  }
  auto engine = std::make_shared<OcrEngineObject>();
  engine->tag = std::string(tag);
  if (script) {
    if (std::find(script->installed.begin(), script->installed.end(), tag) == script->installed.end())
      return std::nullopt;
    engine->script = std::move(script);
    return engine;
  }
  std::optional<std::string> language = tesseract_language(tag);
  if (!language) return std::nullopt;
  engine->reader = TesseractReader::open(*language);
  if (!engine->reader) return std::nullopt;
  return engine;
}

}  // namespace

void set_ocr_profile_languages(std::vector<std::string> tags) {
  std::lock_guard lock(stand_in().mutex);
  stand_in().profile = std::move(tags);
}

std::vector<std::string> ocr_profile_languages() {
  std::lock_guard lock(stand_in().mutex);
  return stand_in().profile;
}

void set_ocr_script(std::optional<OcrScript> script) {
  std::lock_guard lock(stand_in().mutex);
  stand_in().script = std::move(script);
  stand_in().calls.clear();
}

std::vector<OcrCall> take_ocr_calls() {
  std::lock_guard lock(stand_in().mutex);
  return std::exchange(stand_in().calls, {});
}

void hold_ocr() {
  std::lock_guard lock(stand_in().mutex);
  stand_in().held = true;
}

void hold_ocr_while(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(stand_in().mutex);
  stand_in().held_while = std::move(file);
}

void release_ocr() {
  {
    std::lock_guard lock(stand_in().mutex);
    stand_in().held = false;
  }
  stand_in().released.notify_all();
}

std::size_t held_ocr_count() {
  std::lock_guard lock(stand_in().mutex);
  return stand_in().waiting;
}

}  // namespace sim

void ocr_enter_apartment() {}

std::optional<OcrEngine> ocr_engine_for_language(std::string_view tag) {
  return sim::make_engine(tag);
}

std::optional<OcrEngine> ocr_engine_for_profile() {
  std::vector<std::string> profile;
  {
    std::lock_guard lock(sim::stand_in().mutex);
    profile = sim::stand_in().script ? sim::stand_in().script->profile : sim::stand_in().profile;
  }
  for (const std::string& tag : profile) {
    if (auto engine = sim::make_engine(tag)) return engine;
  }
  return std::nullopt;
}

std::optional<std::string> ocr_engine_language(const OcrEngine& engine) {
  if (engine->script) {
    const auto& unreadable = engine->script->unreadable_language;
    if (std::find(unreadable.begin(), unreadable.end(), engine->tag) != unreadable.end()) return std::nullopt;
  }
  return engine->tag;
}

std::optional<std::uint32_t> ocr_max_image_dimension() {
  std::lock_guard lock(sim::stand_in().mutex);
  if (sim::stand_in().script) return sim::stand_in().script->max_dimension;
  return 10000;
}

std::optional<std::string> start_ocr(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                     std::uint32_t height, const std::vector<OcrEngine>& engines,
                                     std::function<void(std::vector<OcrReading>)> done) {
  for (const OcrEngine& e : engines) {
    if (e->script && e->script->handover_error) return e->script->handover_error;
  }
  std::shared_ptr<OcrBatch> batch = OcrBatch::start(engines.size(), std::move(done));
  if (!batch) return std::nullopt;
  auto picture = std::make_shared<const std::vector<std::uint8_t>>(bgra.begin(), bgra.end());
  bool held = false;
  {
    std::lock_guard lock(sim::stand_in().mutex);
    held = sim::stand_in().holding();
  }
  for (std::size_t i = 0; i < engines.size(); ++i) {
    auto job = [batch, picture, engine = engines[i], i, width, height] {
      OcrReading reading =
          engine->script ? sim::scripted_read(*engine, sim::OcrCall{engine->tag, width, height, *picture})
                         : engine->reader->read(*picture, width, height);
      batch->finish(i, std::move(reading));
    };
    // A script answers at once unless held, so that tests on a manual clock never wait for it;
    // Tesseract takes real time and runs beside the caller.
    if (engines[i]->script && !held) {
      job();
    } else {
      sim::workers().post(std::move(job));
    }
  }
  return std::nullopt;
}

}  // namespace talvoro::os
