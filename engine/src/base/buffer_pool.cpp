#include "base/buffer_pool.h"

#include <algorithm>

namespace talvoro {

std::vector<std::uint8_t> BufferPool::take() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  auto largest = std::max_element(kept_.begin(), kept_.end(),
                                  [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
  std::vector<std::uint8_t> out = std::move(*largest);
  *largest = std::move(kept_.back());
  kept_.pop_back();
  return out;
}

void BufferPool::give(std::vector<std::uint8_t> buffer) {
  if (buffer.capacity() == 0) return;
  std::vector<std::uint8_t> dropped;  // freed outside the lock
  std::lock_guard lock(mutex_);
  if (kept_.size() < most_kept_)
    kept_.push_back(std::move(buffer));
  else
    dropped = std::move(buffer);
}

void BufferPool::release() {
  std::vector<std::vector<std::uint8_t>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(kept_);
}

void BufferPool::set_most_kept(std::size_t most_kept) {
  std::vector<std::vector<std::uint8_t>> dropped;
  std::lock_guard lock(mutex_);
  most_kept_ = most_kept;
  while (kept_.size() > most_kept_) {
    dropped.push_back(std::move(kept_.back()));
    kept_.pop_back();
  }
}

std::size_t BufferPool::kept() {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

std::size_t BufferPool::kept_bytes() {
  std::lock_guard lock(mutex_);
  std::size_t sum = 0;
  for (const auto& b : kept_) sum += b.capacity();
  return sum;
}

BufferPool& picture_buffers() {
  static BufferPool& pool = *new BufferPool;
  return pool;
}

}  // namespace talvoro
