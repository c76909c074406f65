/*
 * Builds an ONNX Runtime session for a detector model, on DirectML or on the CPU. An options
 * object is created first, a chain of settings is applied to it, and only when all required ones
 * succeed is the session created from it.
 */
#include "detector/build_session.h"

namespace talvoro::detector {

namespace {

constexpr int kThreads = 1;
constexpr int kErrorsOnly = 3;  // session log severity: errors and fatal errors
constexpr int kDirectMlDevice = 0;
constexpr int kUseArena = 1;  // the CPU provider's default

// Exported beside the C API by the runtime's library (the DirectML one only in its Windows build).
using AppendDirectMl = OrtStatus*(ORT_API_CALL*)(OrtSessionOptions*, int device_id);
using AppendCpu = OrtStatus*(ORT_API_CALL*)(OrtSessionOptions*, int use_arena);

}  // namespace

Result<onnx::Session> build_detector_session(const onnx::Runtime& runtime, const std::filesystem::path& model,
                                             bool use_directml) {
  const OrtApi& api = *runtime.api;
  OrtSessionOptions* raw = nullptr;
  if (auto made = onnx::check(api, api.CreateSessionOptions(&raw)); !made) return fail(made.error());
  onnx::SessionOptionsPtr options = onnx::own<onnx::SessionOptionsPtr>(api, raw);

  // Gathering the settings in a lambda gives them one exit: the first failing call ends the chain,
  // and its error is passed on below.
  auto steps = [&]() -> Result<void> {
    if (auto r = onnx::set_graph_optimization(runtime, raw); !r) return r;
    if (auto r = onnx::check(api, api.SetIntraOpNumThreads(raw, kThreads)); !r) return r;
    if (auto r = onnx::check(api, api.SetInterOpNumThreads(raw, kThreads)); !r) return r;
    // Without spinning, idle worker threads sleep instead of using processor time while they wait
    // for work.
    if (auto r = onnx::check(api, api.AddSessionConfigEntry(raw, "session.intra_op.allow_spinning", "0"));
        !r) {
      return r;
    }
    if (auto r = onnx::check(api, api.AddSessionConfigEntry(raw, "session.inter_op.allow_spinning", "0"));
        !r) {
      return r;
    }
    if (auto r = onnx::check(api, api.SetSessionLogSeverityLevel(raw, kErrorsOnly)); !r) return r;
    if (use_directml) {
      // The DirectML provider supports neither memory patterns nor parallel execution, so both are
      // ruled out before it is appended.
      if (auto r = onnx::check(api, api.DisableMemPattern(raw)); !r) return r;
      if (auto r = onnx::check(api, api.SetSessionExecutionMode(raw, ORT_SEQUENTIAL)); !r) return r;
      // Looked up by name at run time, so a runtime library lacking the export gives an error here
      // rather than a failure to load.
      auto append = reinterpret_cast<AppendDirectMl>(
          os::library_symbol(runtime.library, "OrtSessionOptionsAppendExecutionProvider_DML"));
      if (append == nullptr)
        return fail(Error::runtime("this ONNX Runtime has no DirectML execution provider"));
      return onnx::check(api, append(raw, kDirectMlDevice));
    }
    // Without it the runtime's built-in CPU provider runs the model all the same.
    if (auto append = reinterpret_cast<AppendCpu>(
            os::library_symbol(runtime.library, "OrtSessionOptionsAppendExecutionProvider_CPU"))) {
      (void)onnx::check(api, append(raw, kUseArena));
    }
    return {};
  };
  if (auto set = steps(); !set) return fail(set.error());
  // `raw` is still held by `options` at this point, which releases it only when the function
  // returns.
  return onnx::create_session(runtime, model, raw);
}

}  // namespace talvoro::detector
