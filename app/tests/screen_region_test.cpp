#include "tools/screen_region.h"

#include <gtest/gtest.h>

#include <limits>

namespace talvoro::tools {
namespace {

TEST(ScreenRegion, ReadsFourNumbersOrNothing) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string text;
    std::optional<map::MapRect> region;
  } cases[] = {
      {"0,0,800,600", map::MapRect{0, 0, 800, 600}},
      {" 10 , 20\t,30 ,40 ", map::MapRect{10, 20, 30, 40}},
      {"10.9,20,1e3,-0.5", map::MapRect{10, 20, 1000, 0}},
      {"10.7,0,0,0", map::MapRect{10, 0, 0, 0}},
      {"nan,1,2,3", map::MapRect{0, 1, 2, 3}},
      {"NaN,-inf,Infinity,+5", map::MapRect{0, kMin, kMax, 5}},
      {"1e400,-1e400,1e-400,.5", map::MapRect{kMax, kMin, 0, 0}},
      {"500,400,100,50", map::MapRect{500, 400, 100, 50}},  // no order between the values
      {"\u00a01,2,3,4\u3000", map::MapRect{1, 2, 3, 4}},    // Unicode white space
      {"1.,2,3,4", map::MapRect{1, 2, 3, 4}},
      {"1,2,3", std::nullopt},
      {"1,2,3,4,5", std::nullopt},
      {"a,b,c,d", std::nullopt},
      {"", std::nullopt},
      {"1,2,,4", std::nullopt},
      {"0x10,2,3,4", std::nullopt},
      {"nan(1),2,3,4", std::nullopt},
      {"1 2,3,4,5", std::nullopt},
      {"1e,2,3,4", std::nullopt},
      {".,2,3,4", std::nullopt},
      {"--1,2,3,4", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_region(c.text), c.region) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace talvoro::tools
