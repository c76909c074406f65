/*
 * Checks a strict reading of whole numbers, from plain text and through an environment variable.
 * White space around the number is ignored; what is left must be an optional single sign and
 * decimal digits to the very end. Everything else gives no value, never a partial number.
 */
#include "config/env.h"

#include <gtest/gtest.h>

#include "os/env.h"

namespace talvoro {
namespace {

TEST(EnvInteger, ParsesSignedDecimalsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  // Both ends of the 64-bit range are accepted and the next number beyond each is refused, so
  // overflow neither wraps nor clamps.
  const Case cases[] = {
      {"30", 30},
      {"  42\t\n", 42},
      {"\xC2\xA0"
       "7"
       "\xE3\x80\x80",
       7},  // no-break space and ideographic space are white space
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"5 5", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"3.0", std::nullopt},
      {"- 5", std::nullopt},
      {"\xEF\xBC\x95", std::nullopt},  // a full-width digit is not a decimal digit here
  };
  for (const Case& c : cases) EXPECT_EQ(parse_env_integer(c.text), c.want) << '"' << c.text << '"';
}

TEST(EnvInteger, ReadsTheVariable) {
  {
    os::ScopedEnvVar fps("TALVORO_TEST_FPS", " 120 ");
    EXPECT_EQ(read_env_integer("TALVORO_TEST_FPS"), 120);
  }
  // The variable's scope ended with the block above, so it is unset here; the empty one below
  // reads the same way.
  EXPECT_EQ(read_env_integer("TALVORO_TEST_FPS"), std::nullopt);
  os::ScopedEnvVar empty("TALVORO_TEST_FPS", "");
  EXPECT_EQ(read_env_integer("TALVORO_TEST_FPS"), std::nullopt);
}

}  // namespace
}  // namespace talvoro
