#pragma once
// The detector's ONNX Runtime session, built with the program's own settings.

#include <filesystem>

#include "base/error.h"
#include "onnx/session.h"

namespace talvoro::detector {

inline constexpr const char* kDirectMlProvider = "DmlExecutionProvider";
inline constexpr const char* kCpuProvider = "CPUExecutionProvider";

// One execution provider: DirectML on device 0 (a provider that cannot be registered fails the
// build, so that the caller can build again for the CPU) or the CPU. One intra-op and one
// inter-op thread without spinning, errors-only session log.
Result<onnx::Session> build_detector_session(const onnx::Runtime& runtime, const std::filesystem::path& model,
                                             bool use_directml);

}  // namespace talvoro::detector
