#pragma once
// Finding the ONNX Runtime library and loading the detector once per process.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "detector/detector.h"
#include "onnx/runtime.h"

namespace talvoro::detector {

// The ONNX Runtime library to load, as text: the first that exists of the program's folder, the
// install root and the install root's .tmp/ort folder, each joined with the library's file name.
// Only absolute candidates count (a relative one could name a file planted in the current
// folder). Empty when none exists.
std::string find_onnxruntime();
std::string find_onnxruntime_in(const std::filesystem::path& exe_folder,
                                const std::filesystem::path& install_root);

// What the load reads: the model, the runtime library and the settings file.
struct DetectorPlaces {
  std::filesystem::path model;     // install root / models / gpa / model.onnx
  std::filesystem::path library;   // find_onnxruntime(), empty when none
  std::filesystem::path settings;  // the data folder's settings.json
};
DetectorPlaces detector_places();

// True only when the settings file is a JSON object whose member detector_cpu is the boolean
// true (a byte-order mark in front makes it no JSON at all).
bool detector_cpu_setting(const std::filesystem::path& settings);

// The detector of one process: the first `load` does the work, later ones return the same
// outcome at once (threads that ask meanwhile wait for it). The log lines go to `log` without a
// time prefix.
class DetectorSlot {
 public:
  using Log = std::function<void(std::string_view line)>;
  Detector* load(const std::function<DetectorPlaces()>& places, onnx::RuntimeSlot& runtime, const Log& log);

 private:
  std::once_flag once_;
  std::unique_ptr<Detector> detector_;
};

// The process-wide detector, or null when it is not available (logged once, on standard error).
Detector* load_detector();

}  // namespace talvoro::detector
