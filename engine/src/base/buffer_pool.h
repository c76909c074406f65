#pragma once
// Large byte buffers kept for the next picture-heavy call (frame copies, resampled pictures), so
// that a run of such calls reuses the same pages rather than having the heap map, fault in and
// unmap several MiB for each. It keeps at most so many; the rest are freed when given back, and
// everything kept goes when the server hands its free memory back after a burst.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace talvoro {

class BufferPool {
 public:
  explicit BufferPool(std::size_t most_kept = 0) : most_kept_(most_kept) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // The kept buffer of the largest capacity, or an empty one. Its size and bytes are as they were
  // given back: resize it, or clear it to append.
  std::vector<std::uint8_t> take();
  // Kept while fewer than the limit are, freed otherwise.
  void give(std::vector<std::uint8_t> buffer);
  // Frees every kept buffer.
  void release();

  void set_most_kept(std::size_t most_kept);
  std::size_t kept();
  std::size_t kept_bytes();

 private:
  std::mutex mutex_;
  std::size_t most_kept_;
  std::vector<std::vector<std::uint8_t>> kept_;
};

// The pool of the picture-heavy tool calls; it keeps nothing until the server sets its limit.
BufferPool& picture_buffers();

// A buffer from a pool, given back when it goes.
class PooledBuffer {
 public:
  explicit PooledBuffer(BufferPool& pool) : pool_(pool), bytes(pool.take()) {}
  ~PooledBuffer() { pool_.give(std::move(bytes)); }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;

 private:
  BufferPool& pool_;

 public:
  std::vector<std::uint8_t> bytes;
};

}  // namespace talvoro
