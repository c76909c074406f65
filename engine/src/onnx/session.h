#pragma once
// Sessions of the program's models and the option rules every session shares.

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "onnx/ort.h"

namespace talvoro::onnx {

// The graph optimisation level the program asks for (ORT_ENABLE_LAYOUT, which the header's enum
// does not name yet).
inline constexpr int kOptimizationLevel = 3;
// What a runtime that refuses it gets instead: every optimisation (ORT_ENABLE_ALL).
inline constexpr int kFallbackOptimizationLevel = 99;

// Sets the graph optimisation level (3 unless the caller asks for another); when the runtime
// refuses it, 99, which is noticed once per runtime. Without the fallback an older runtime would
// fail every session.
Result<void> set_graph_optimization(const Runtime& runtime, OrtSessionOptions* options,
                                    int level = kOptimizationLevel);

struct Session {
  const Runtime* runtime = nullptr;
  SessionPtr session;
  std::vector<std::string> input_names;   // the model's declared inputs, in order
  std::vector<std::string> output_names;  // and its outputs
};

// Creates the session of the model file with the options.
Result<Session> create_session(const Runtime& runtime, const std::filesystem::path& model,
                               const OrtSessionOptions* options);

}  // namespace talvoro::onnx
