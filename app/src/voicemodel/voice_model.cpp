#include "voicemodel/voice_model.h"

#include <fmt/format.h>

#include "config/folders.h"
#include "config/settings.h"
#include "detector/loading.h"
#include "onnx/runtime.h"
#include "os/files.h"
#include "voicemodel/model_files.h"
#include "voicemodel/whisper_load.h"

namespace talvoro::voicemodel {

std::shared_ptr<whisper::WhisperEngine> VoiceModelState::engine() {
  std::lock_guard lock(engine_mutex);
  return loaded_engine;
}

std::string VoiceModelState::error() {
  std::lock_guard lock(error_mutex);
  return load_error;
}

std::string runtime_failure() {
  VoiceModelState& s = voice_model_state();
  const std::string library = detector::find_onnxruntime();
  std::lock_guard lock(s.runtime_mutex);
  if (s.runtime_library != library) {
    Result<const onnx::Runtime*> runtime = onnx::runtime_slot().load(os::path_from_utf8(library));
    s.runtime_failure = runtime ? std::string() : runtime.error().message;
    s.runtime_library = library;
  }
  return s.runtime_failure;
}

void VoiceModelState::touch() {
  std::lock_guard lock(use_mutex);
  last_use = os::clock().now();
}

VoiceModelState& voice_model_state() {
  static VoiceModelState& state = []() -> VoiceModelState& {
    auto* s = new VoiceModelState;
    s->last_use = os::clock().now();
    return *s;
  }();
  return state;
}

WorkerThreads& voice_load_threads() {
  static WorkerThreads& threads = *new WorkerThreads;
  return threads;
}

void start_model_load() {
  VoiceModelState& s = voice_model_state();
  s.touch();
  if (s.engine()) return;
  if (!voice_model_present()) return;
  if (s.loading.exchange(true)) return;
  // A waiter would otherwise wait for a load that never comes.
  if (!voice_load_threads().start("voice-load", load_voice_model)) s.loading.store(false);
}

void load_voice_model() {
  VoiceModelState& s = voice_model_state();
  const os::SteadyTime started = os::clock().now();
  // The setting "run models on the CPU", read at each load: DirectML can end the process where
  // Direct3D 12 cannot give it a device (under Wine, for one).
  const bool cpu_only = detector::detector_cpu_setting(data_dir() / "settings.json");
  Result<std::shared_ptr<whisper::WhisperEngine>> loaded =
      load_whisper(voice_model_dir(), detector::find_onnxruntime(), cpu_only);
  if (!loaded) {
    os::write_stderr("talvoro: whisper did not load: " + loaded.error().message + "\n");
    std::lock_guard lock(s.error_mutex);
    s.load_error = loaded.error().message;
  } else {
    const double seconds = std::chrono::duration<double>(os::clock().now() - started).count();
    os::write_stderr(fmt::format("talvoro: whisper ready on {} in {:.1f} s\n", (*loaded)->device, seconds));
    {
      std::lock_guard lock(s.engine_mutex);
      s.loaded_engine = std::move(*loaded);
    }
    std::lock_guard lock(s.error_mutex);
    s.load_error.clear();
  }
  s.loading.store(false);

  while (true) {
    os::clock().sleep_for(kIdleCheck);
    if (!s.engine()) return;
    {
      std::lock_guard lock(s.transcriptions_mutex);
      if (s.transcriptions > 0) continue;
    }
    bool idle = false;
    {
      std::lock_guard lock(s.use_mutex);
      idle = os::clock().now() - s.last_use > kIdleLimit;
    }
    if (idle) {
      unload_voice_model();
      return;
    }
  }
}

void unload_voice_model() {
  VoiceModelState& s = voice_model_state();
  {
    std::lock_guard lock(s.transcriptions_mutex);
    if (s.transcriptions > 0) return;
  }
  std::shared_ptr<whisper::WhisperEngine> taken;
  {
    std::lock_guard lock(s.engine_mutex);
    taken = std::move(s.loaded_engine);
  }
  if (!taken) return;
  taken.reset();
  os::write_stderr("talvoro: voice model unloaded\n");
}

}  // namespace talvoro::voicemodel
