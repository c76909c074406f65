#pragma once
// The speech model in memory: loaded on demand on the "voice-load" thread, which then drops it after
// more than ten minutes without use.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/clock.h"
#include "voicemodel/worker_threads.h"
#include "whisper/engine.h"

namespace talvoro::voicemodel {

inline constexpr auto kIdleCheck = std::chrono::seconds(30);
inline constexpr auto kIdleLimit = std::chrono::seconds(600);

// Each field has a lock of its own; nobody holds two.
struct VoiceModelState {
  std::mutex error_mutex;
  std::string load_error;  // the last failed load's text
  std::mutex engine_mutex;
  std::shared_ptr<whisper::WhisperEngine> loaded_engine;
  std::mutex use_mutex;
  os::SteadyTime last_use;
  std::mutex transcriptions_mutex;
  unsigned transcriptions = 0;
  std::atomic<bool> loading{false};
  // The runtime library last asked for and why it did not load (empty when it did): the loader's
  // answer for a file does not change while the program runs.
  std::mutex runtime_mutex;
  std::optional<std::string> runtime_library;
  std::string runtime_failure;

  std::shared_ptr<whisper::WhisperEngine> engine();
  std::string error();
  void touch();  // last_use = now
};

VoiceModelState& voice_model_state();

// Whether ONNX Runtime loads, asked as the first command asks it: empty when it does, else the
// text that command would fail with (a missing Visual C++ runtime names what to install).
std::string runtime_failure();

// Marks the model as used and starts "voice-load" unless it is loaded, loading or missing.
void start_model_load();
// The "voice-load" thread's body: the load, then the idle watch.
void load_voice_model();
// Drops the engine unless a transcription is running.
void unload_voice_model();

// The "voice-load" threads (and the short ones that unload), so that a caller can wait for them.
WorkerThreads& voice_load_threads();

}  // namespace talvoro::voicemodel
