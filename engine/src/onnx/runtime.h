#pragma once
// The process-wide ONNX Runtime, shared by the UI-element detector and the speech models: the
// first library that loads stays for the life of the process, and so does its environment.

#include <filesystem>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "onnx/ort.h"

namespace talvoro::onnx {

class RuntimeSlot {
 public:
  // Loads the library at `library_path` (absolute) unless a runtime is loaded already, checks
  // that it offers the API version of our header, and creates the environment unless one
  // exists; a failed environment is left null (the sessions then fail). The first success
  // stays; a failure leaves the slot empty for a later attempt.
  Result<const Runtime*> load(const std::filesystem::path& library_path);

  // The runtime loaded so far, or null.
  const Runtime* loaded() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Runtime> runtime_;
};

// The one slot of the process.
RuntimeSlot& runtime_slot();

}  // namespace talvoro::onnx
