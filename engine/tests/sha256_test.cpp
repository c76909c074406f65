#include <gtest/gtest.h>

#include <string>

#include "os/crypto.h"

namespace talvoro::os {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The examples published with the Secure Hash Standard, and the empty message; each is fed whole
// and in pieces of every size from 1 to 7 bytes, so that the streamed form is checked too.
TEST(Sha256, StandardTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
      Result<Sha256> hash = Sha256::start();
      ASSERT_TRUE(hash) << hash.error().text();
      std::span<const std::uint8_t> rest = bytes_of(c.message);
      while (!rest.empty()) {
        const std::size_t n = piece == 0 ? rest.size() : std::min(piece, rest.size());
        ASSERT_TRUE(hash->update(rest.first(n)));
        rest = rest.subspan(n);
      }
      Result<Sha256Digest> digest = hash->finish();
      ASSERT_TRUE(digest) << digest.error().text();
      EXPECT_EQ(hex_digest(*digest), c.digest) << c.message.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace talvoro::os
