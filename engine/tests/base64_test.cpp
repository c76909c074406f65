#include "base/base64.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesRfc4648Vectors) {
  struct Case {
    std::string in, standard, url;
  } cases[] = {
      {"", "", ""},          {"f", "Zg==", "Zg"},         {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"}, {"\xfb\xff", "+/8=", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.in)), c.standard);
    EXPECT_EQ(base64url_encode_unpadded(bytes(c.in)), c.url);
    if (!c.standard.empty()) {
      EXPECT_EQ(base64_decode(c.standard), bytes(c.in));
    }
  }
}

TEST(Base64, DecodingRefusesNonCanonicalText) {
  for (std::string_view bad : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v=AAA", "Zm9*", "-_8="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace talvoro
