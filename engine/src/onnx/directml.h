#pragma once
// The DirectML execution provider through the runtime's provider API ("DML"), whose table is
// declared here from the runtime's public documentation: its Windows build offers it, the Linux
// one answers that the provider is not supported.

#include "base/error.h"
#include "onnx/ort.h"

namespace talvoro::onnx {

// Appends DirectML with the default performance preference on a GPU adapter of the system's
// choice (SessionOptionsAppendExecutionProvider_DML2).
Result<void> append_directml(const Runtime& runtime, OrtSessionOptions* options);

}  // namespace talvoro::onnx
