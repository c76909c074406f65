/*
 * Table tests for two text helpers: parse_region, which turns four comma-separated numbers into
 * 64-bit edges or an error text, and py_repr, which quotes a string. Absent or empty region text
 * is a success that holds no region, which is different from a failure. Error texts are compared
 * in full, so any change of wording shows up here.
 */
#include "read/region_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace talvoro::read {
namespace {

// Infinities and numbers beyond the 64-bit range are held at these two ends instead of wrapping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseRegion, Table) {
  struct Case {
    std::optional<std::string> text;
    std::optional<Region> region;
    std::string error;  // empty: no failure
  };
  // Reported only once every part has been converted: '1,2,x' has three parts, yet the complaint
  // is about x. In the same way '1,2,3,4,' fails on its empty fifth part.
  const std::string count = "ValueError: region must be 'left,top,right,bottom'";
  // Spaces are dropped even inside a number, so '1 0' is 10, but a tab is kept and fails.
  // Fractions are cut toward zero, so -10.9 becomes -10, and nan becomes 0.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"100, 200, 300, 400", Region{100, 200, 300, 400}, ""},
      {"1 0,2,3,4", Region{10, 2, 3, 4}, ""},
      {"10.9,-10.9,5.,.5", Region{10, -10, 5, 0}, ""},
      {"1e3,-2.9,+3,4", Region{1000, -2, 3, 4}, ""},
      {"nan,inf,-inf,0", Region{0, kMax, kMin, 0}, ""},
      {"NaN,Infinity,-INF,1E400", Region{0, kMax, kMin, kMax}, ""},
      {"9223372036854775808,-9223372036854775809,0,0", Region{kMax, kMin, 0, 0}, ""},
      {"1,2,3", std::nullopt, count},
      {"1,2,3,4,5", std::nullopt, count},
      {"1,2,3,x", std::nullopt, "ValueError: could not convert string to float: 'x'"},
      {"1,2,3,4,", std::nullopt, "ValueError: could not convert string to float: ''"},
      {"\t1,2,3,4", std::nullopt, "ValueError: could not convert string to float: '\t1'"},
      {"1,2,x", std::nullopt, "ValueError: could not convert string to float: 'x'"},
      {"0x10,1,2,3", std::nullopt, "ValueError: could not convert string to float: '0x10'"},
      {"1_000,1,2,3", std::nullopt, "ValueError: could not convert string to float: '1_000'"},
      {"1.2.3,1,2,3", std::nullopt, "ValueError: could not convert string to float: '1.2.3'"},
      {".,1,2,3", std::nullopt, "ValueError: could not convert string to float: '.'"},
      {"1e,1,2,3", std::nullopt, "ValueError: could not convert string to float: '1e'"},
      {"in f,1,2,3", Region{kMax, 1, 2, 3}, ""},
  };
  for (const Case& c : cases) {
    auto got = parse_region(c.text);
    const std::string shown = c.text.value_or("(absent)");
    if (c.error.empty()) {
      // The streamed error is evaluated only when the assertion fails, so error() is never asked
      // of a successful result.
      ASSERT_TRUE(got.has_value()) << shown << ": " << got.error();
      EXPECT_EQ(*got, c.region) << shown;
    } else {
      ASSERT_FALSE(got.has_value()) << shown;
      EXPECT_EQ(got.error(), c.error) << shown;
    }
  }
}

TEST(PyRepr, Table) {
  struct Case {
    std::string text, quoted;
  };
  // Single quotes are the default. A text with an apostrophe but no double quote gets double
  // quotes, and one with both goes back to single quotes with the apostrophe escaped.
  const Case cases[] = {
      {"Notepad", "'Notepad'"},
      {"C:\\Temp", "'C:\\\\Temp'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"a\\b's", "\"a\\b's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"x\"", "'it\\'s \"x\"'"},
      {"two\nlines", "'two\nlines'"},
      {"Блокнот", "'Блокнот'"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace talvoro::read
