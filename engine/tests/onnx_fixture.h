#pragma once
// The real ONNX Runtime and the tiny models the build writes, for the detector tests.

#include <filesystem>
#include <memory>
#include <string>

#include "detector/build_session.h"
#include "detector/detector.h"
#include "onnx/runtime.h"
#include "os/env.h"
#include "os/files.h"
#include "test_paths.h"

namespace talvoro::testing {

// ORT_DYLIB_PATH names another runtime library to test against (the test bundle's own); else the
// npm package's.
inline std::filesystem::path ort_library() {
  if (std::optional<std::string> other = os::env_var("ORT_DYLIB_PATH")) return os::path_from_utf8(*other);
#ifdef _WIN32
  return os::path_from_utf8(std::string("Z:") + TALVORO_ORT_LIBRARY);
#else
  return os::path_from_utf8(TALVORO_ORT_LIBRARY);
#endif
}

inline std::filesystem::path tiny_model(const std::string& name) {
  return build_path("fixtures/models") / (name + ".onnx");
}

// The process's runtime, loaded from the test library.
inline const onnx::Runtime& test_runtime() {
  Result<const onnx::Runtime*> rt = onnx::runtime_slot().load(ort_library());
  if (!rt) throw std::runtime_error("ONNX Runtime does not load: " + rt.error().text());
  return **rt;
}

// A detector on the CPU for one of the tiny models.
inline std::unique_ptr<detector::Detector> tiny_detector(const std::string& name) {
  Result<onnx::Session> session = detector::build_detector_session(test_runtime(), tiny_model(name), false);
  if (!session) throw std::runtime_error(name + ": " + session.error().text());
  auto d = std::make_unique<detector::Detector>();
  d->input_name = session->input_names.empty() ? "images" : session->input_names.front();
  d->session = std::move(*session);
  d->provider = detector::kCpuProvider;
  return d;
}

}  // namespace talvoro::testing
