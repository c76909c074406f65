#pragma once
// A process-wide function that tests replace for a while: read under its lock, swapped back when
// the guard goes away.

#include <mutex>
#include <utility>

namespace talvoro::voice {

template <typename F>
class Seam {
 public:
  F get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  class Scoped {
   public:
    Scoped(Seam& seam, F value) : seam_(seam) {
      std::lock_guard lock(seam.mutex_);
      previous_ = std::exchange(seam.value_, std::move(value));
    }
    ~Scoped() {
      std::lock_guard lock(seam_.mutex_);
      seam_.value_ = std::move(previous_);
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    Seam& seam_;
    F previous_;
  };

 private:
  mutable std::mutex mutex_;
  F value_;
};

}  // namespace talvoro::voice
