#include "tools/screen_region.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace talvoro::tools {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != b[i]) return false;
  }
  return true;
}

// Digits with an optional point ("1", "1.", ".5", "1.5"), then an optional exponent. from_chars
// alone would also take hexadecimal and "nan(…)" forms, so the shape is checked first.
bool is_decimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(s, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (is_decimal(s)) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Out of range is an overflow to infinity or, with a negative exponent, an underflow to zero.
    if (ec == std::errc::result_out_of_range) {
      std::size_t e = s.find_first_of("eE");
      value = e != std::string_view::npos && s[e + 1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != s.data() + s.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::int64_t saturating_truncate(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; everything at or above it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<map::MapRect> parse_region(std::string_view text) {
  std::vector<std::int64_t> values;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view part =
        trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    std::optional<double> number = parse_number(part);
    if (!number) return std::nullopt;
    values.push_back(saturating_truncate(*number));
    if (values.size() > 4) return std::nullopt;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != 4) return std::nullopt;
  return map::MapRect{values[0], values[1], values[2], values[3]};
}

}  // namespace talvoro::tools
