#pragma once
// The speech model from its folder: the token files, the three sessions on DirectML or the CPU, and
// a warm-up run.

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "onnx/ort.h"
#include "whisper/engine.h"

namespace talvoro::voicemodel {

// Blocking; takes seconds with the real model. Without `cpu_only` the sessions are tried on
// DirectML first and all built again on the CPU when any of them fails there.
Result<std::shared_ptr<whisper::WhisperEngine>> load_whisper(const std::filesystem::path& folder,
                                                             const std::string& library, bool cpu_only);

// One session of the model with the settings of its device.
Result<onnx::Session> build_whisper_session(const onnx::Runtime& runtime, const std::filesystem::path& model,
                                            bool directml);

}  // namespace talvoro::voicemodel
