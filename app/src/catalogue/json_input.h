#pragma once
// Parsing of the JSON texts that carry tool arguments, so that the argument readers see each
// number in the form it was written in.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace talvoro::tools {

// Parses one JSON text. Objects keep their members in the order they first appear (a repeated key
// keeps its later value at its first place). A number without fraction or exponent is an integer
// when it fits 64 bits, otherwise a float; "-0" is the float -0.0 (the plain parser would make it
// the integer 0). Fails with a ValueError naming the parse fault.
Result<nlohmann::ordered_json> parse_json(std::string_view text);

// Where a text that does not parse stopped: the parser's message and the line, counted from 1.
struct JsonFault {
  std::string message;
  std::size_t line = 1;
};

// How numbers come out of the parse: as values, or, for a file that is written back, with the
// text of every number that would be written otherwise (an integer beyond 64 bits, 1e3, 2.50, -0)
// kept as it was read, in a binary value of subtype kNumberTextSubtype holding those bytes.
enum class NumberTexts { Values, KeepUnusual };
inline constexpr std::uint64_t kNumberTextSubtype = 0x6e;

// parse_json that also tells the line of a fault.
tl::expected<nlohmann::ordered_json, JsonFault> parse_json_located(std::string_view text,
                                                                   NumberTexts numbers = NumberTexts::Values);

}  // namespace talvoro::tools
