#include "base/buffer_pool.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

constexpr std::size_t kMiB = 1 << 20;

std::vector<std::uint8_t> buffer_of(std::size_t bytes) {
  std::vector<std::uint8_t> b;
  b.reserve(bytes);
  return b;
}

TEST(BufferPool, AGivenBufferComesBackWithItsPages) {
  BufferPool pool(2);
  std::vector<std::uint8_t> first = buffer_of(8 * kMiB);
  const std::uint8_t* pages = first.data();
  pool.give(std::move(first));
  EXPECT_EQ(pool.kept_bytes(), 8 * kMiB);
  std::vector<std::uint8_t> again = pool.take();
  EXPECT_EQ(again.data(), pages) << "the same storage, not a new block";
  EXPECT_EQ(pool.kept(), 0u);
  EXPECT_TRUE(pool.take().empty()) << "an empty pool gives a new, empty buffer";
}

TEST(BufferPool, TheLargestIsTakenFirstAndTheLimitHolds) {
  BufferPool pool(2);
  for (std::size_t mib : {1, 8, 3}) pool.give(buffer_of(mib * kMiB));
  EXPECT_EQ(pool.kept(), 2u) << "the third is freed";
  EXPECT_EQ(pool.take().capacity(), 8 * kMiB);
  EXPECT_EQ(pool.take().capacity(), 1 * kMiB);
  pool.give(std::vector<std::uint8_t>{});
  EXPECT_EQ(pool.kept(), 0u) << "a buffer without storage is not kept";
}

TEST(BufferPool, ReleaseAndALowerLimitFreeWhatIsKept) {
  BufferPool pool(4);
  for (int i = 0; i < 4; ++i) pool.give(buffer_of(kMiB));
  pool.set_most_kept(1);
  EXPECT_EQ(pool.kept(), 1u);
  pool.release();
  EXPECT_EQ(pool.kept_bytes(), 0u);
  BufferPool none;
  none.give(buffer_of(kMiB));
  EXPECT_EQ(none.kept(), 0u) << "a pool without a limit keeps nothing";
}

TEST(BufferPool, APooledBufferGoesBackWhenItEnds) {
  BufferPool pool(1);
  {
    PooledBuffer b(pool);
    b.bytes.resize(kMiB);
  }
  EXPECT_EQ(pool.kept_bytes(), kMiB);
}

}  // namespace
}  // namespace talvoro
