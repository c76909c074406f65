#include "os/crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace talvoro::os {
namespace {

TEST(RandomBytes, FillsTheWholeBuffer) {
  std::vector<std::uint8_t> a(4096, 0), b(4096, 0);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
  // Every byte written: 4096 random bytes hold all 256 values with near certainty, zeros included,
  // but the last 32 bytes are all zero only if the call stopped short.
  EXPECT_NE(std::vector<std::uint8_t>(a.end() - 32, a.end()), std::vector<std::uint8_t>(32, 0));
  std::array<std::uint8_t, 0> none{};
  EXPECT_TRUE(random_bytes(none));
}

}  // namespace
}  // namespace talvoro::os
