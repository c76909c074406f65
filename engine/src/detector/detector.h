#pragma once
// The loaded UI-element detector: the model's session and how its output is read. One per
// process, built by `load_detector`; runs are serialised by its lock.

#include <mutex>
#include <string>

#include "onnx/session.h"

namespace talvoro::detector {

inline constexpr float kScoreThreshold = 0.15f;
inline constexpr float kOverlapThreshold = 0.5f;

struct Detector {
  onnx::Session session;
  std::string input_name;  // the model's first declared input, "images" when it declares none
  std::string provider;    // "DmlExecutionProvider" or "CPUExecutionProvider"
  float score_threshold = kScoreThreshold;
  float overlap_threshold = kOverlapThreshold;
  std::mutex lock;
  bool poisoned = false;  // a run failed abnormally while holding the lock; guarded by it
};

}  // namespace talvoro::detector
