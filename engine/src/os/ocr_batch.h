#pragma once
// The readings of one start_ocr call: each engine's reading lands in its place, and the last one
// in hands them all to the caller, on whichever thread finished it.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "os/ocr.h"

namespace talvoro::os {

class OcrBatch {
 public:
  using Done = std::function<void(std::vector<OcrReading>)>;

  // None when there are no engines: `done` has then been called with no readings.
  static std::shared_ptr<OcrBatch> start(std::size_t engines, Done done) {
    if (engines == 0) {
      done({});
      return nullptr;
    }
    auto batch = std::make_shared<OcrBatch>();
    batch->readings_.resize(engines, OcrReading(std::vector<RawOcrLine>{}));
    batch->left_ = engines;
    batch->done_ = std::move(done);
    return batch;
  }

  void finish(std::size_t i, OcrReading reading) {
    Done call;
    std::vector<OcrReading> all;
    {
      std::lock_guard lock(mutex_);
      readings_[i] = std::move(reading);
      if (--left_ == 0) {
        call = std::move(done_);
        all = std::move(readings_);
      }
    }
    if (call) call(std::move(all));
  }

 private:
  std::mutex mutex_;
  std::vector<OcrReading> readings_;
  std::size_t left_ = 0;
  Done done_;
};

}  // namespace talvoro::os
