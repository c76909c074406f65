#pragma once
// One budget in bytes for the answer pictures being decoded at the same time, across all calls:
// a decode takes its share before it starts and waits while the budget is spent, so that calls
// side by side cannot each hold pictures at their full size at once.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace talvoro::answer {

class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t bytes) : capacity_(bytes) {}

  // A share of the budget, given back when it goes.
  class Share {
   public:
    Share(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    Share(Share&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    Share& operator=(Share&&) = delete;
    ~Share();

   private:
    DecodeBudget* budget_;
    std::uint64_t bytes_;
  };

  // Waits until `bytes` fit beside the shares out; a decode larger than the whole budget waits
  // until it is the only one.
  Share take(std::uint64_t bytes);

  std::uint64_t in_use() const;
  std::size_t waiting() const;
  std::uint64_t capacity() const { return capacity_; }

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t used_ = 0;
  std::size_t shares_ = 0;
  std::size_t waiting_ = 0;
};

// The process-wide budget: room for one 8000 × 8000 picture of 16 bits per sample in its largest
// form, or for several smaller ones.
inline constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t{768} << 20;
DecodeBudget& decode_budget();

// What decoding a picture of that size holds at its peak: its samples as inflated or read, the
// 8-bit RGBA picture, and the fitted copy.
std::uint64_t decode_cost(std::uint32_t width, std::uint32_t height, int channels, bool sixteen_bit,
                          std::uint64_t fitted_pixels);

}  // namespace talvoro::answer
