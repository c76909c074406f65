#include "catalogue/arg_errors.h"

#include <cmath>

#include <gtest/gtest.h>

#include "catalogue/json_input.h"

namespace talvoro::tools {
namespace {

TEST(FloatText, ShortestDecimalPlainOrWithExponent) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {1000.0, "1000.0"},
      {0.25, "0.25"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {-13.7, "-13.7"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {1e16, "1e+16"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {-9223372036854775808.0, "-9.223372036854776e+18"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(ParseJson, NumbersKeepTheFormTheyWereWrittenIn) {
  struct Case {
    const char* text;
    const char* dumped;
  } cases[] = {
      {"-0", "-0.0"},
      {"[-0,-0 ,-0]", "[-0.0,-0.0,-0.0]"},
      {"{\"a\":-0}", "{\"a\":-0.0}"},
      {"-0.0", "-0.0"},
      {"-0e1", "-0.0"},
      {"0", "0"},
      {"\"-0\"", "\"-0\""},
      {"[\"\\\"-0\",-0]", "[\"\\\"-0\",-0.0]"},
      {"-10", "-10"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":3,\"a\":2}"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->dump(), c.dumped) << c.text;
  }
  EXPECT_TRUE(std::signbit(parse_json("-0")->get<double>()));
  EXPECT_FALSE(parse_json("{\"a\":"));
  EXPECT_FALSE(parse_json("-01"));
}

}  // namespace
}  // namespace talvoro::tools
