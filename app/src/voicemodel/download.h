#pragma once
// The voice model download on request: the files one after the other into partial files, resumed
// with "Range", checked and renamed; cancel; removal of the model folder.

#include <functional>

#include "base/error.h"
#include "voicemodel/download_state.h"
#include "voicemodel/worker_threads.h"

namespace talvoro::voicemodel {

inline constexpr int kResumesPerFile = 5;

// From the UI thread. Ready at once when the files are there; otherwise starts the "voice-model"
// thread unless one runs.
void start_model_download();
void cancel_model_download();
// Voice off, the voice settings applied with `apply_voice_settings` (the voice commands' own, which
// stand above the model), then the folder removed on a thread of its own.
void delete_voice_model(const std::function<void()>& apply_voice_settings);

// True when every file is in place, false when it stopped for `cancel`.
Result<bool> download_voice_model(ModelDownload& download);

void model_download_thread();
// Unloads the model, stops the download and waits until its thread has ended, removes the folder.
void remove_model_files();

// The "voice-model" thread and the removal thread.
WorkerThreads& download_threads();
WorkerThreads& removal_threads();

}  // namespace talvoro::voicemodel
