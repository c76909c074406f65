#include "answer/decode_budget.h"

namespace talvoro::answer {

DecodeBudget::Share::~Share() {
  if (budget_) budget_->give_back(bytes_);
}

DecodeBudget::Share DecodeBudget::take(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  freed_.wait(lock, [&] { return shares_ == 0 || used_ + bytes <= capacity_; });
  --waiting_;
  used_ += bytes;
  ++shares_;
  return Share(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    --shares_;
  }
  freed_.notify_all();
}

std::uint64_t DecodeBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

std::uint64_t decode_cost(std::uint32_t width, std::uint32_t height, int channels, bool sixteen_bit,
                          std::uint64_t fitted_pixels) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::uint64_t samples =
      pixels * static_cast<std::uint64_t>(channels > 0 ? channels : 4) * (sixteen_bit ? 2 : 1) + height;
  return samples + pixels * 4 + fitted_pixels * 4;
}

}  // namespace talvoro::answer
