/*
 * Reads numbers from environment variables with a strict parser that reports bad text as no value
 * instead of guessing.
 */
#include "config/env.h"

#include <limits>

#include "base/unicode.h"
#include "os/env.h"

namespace talvoro {

std::optional<std::int64_t> parse_env_integer(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value than the positive.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 a next
    // digit 8 still fits and gives the minimum, while 9 makes the bound -922337203685477579 and is
    // refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus ends here.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::optional<std::int64_t> read_env_integer(std::string_view name) {
  std::optional<std::string> value = os::env_var(name);
  if (!value) return std::nullopt;
  return parse_env_integer(*value);
}

}  // namespace talvoro
