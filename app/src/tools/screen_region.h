#pragma once
// The `region` argument of `screen`: "l,t,r,b" as four decimal numbers.

#include <optional>
#include <string_view>

#include "map/records.h"

namespace talvoro::tools {

inline constexpr std::string_view kBadRegionMessage = "region must be 'l,t,r,b'";

// Four comma-separated decimal numbers (white space around each allowed; fractions, exponents,
// inf and nan accepted), each cut toward zero to a 64-bit integer, saturating, NaN giving 0.
// None unless there are exactly four parts and every one is a number.
std::optional<map::MapRect> parse_region(std::string_view text);

}  // namespace talvoro::tools
