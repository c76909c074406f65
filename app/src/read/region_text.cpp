#include "read/region_text.h"
#include "base/quoting.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace talvoro::read {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

// An optional sign, then digits with at most one point (at least one digit) and an optional
// exponent, or one of the words inf, infinity and nan.
std::optional<double> read_number(std::string_view piece) {
  std::string_view body = piece;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0, digits = 0;
  bool point = false;
  for (; i < body.size(); ++i) {
    if (is_digit(body[i])) {
      ++digits;
    } else if (body[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
      ++i;
      ++exponent_digits;
    }
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // The grammar is checked; strtod (in the C locale this program keeps) does the arithmetic.
  const std::string text(piece);
  return std::strtod(text.c_str(), nullptr);
}

std::int64_t truncate_saturating(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

tl::expected<std::optional<Region>, std::string> parse_region(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::optional<Region>{};
  std::string compact;
  for (char c : *text) {
    if (c != ' ') compact.push_back(c);
  }
  std::vector<std::int64_t> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = compact.find(',', start);
    const std::string_view piece = std::string_view(compact).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    std::optional<double> number = read_number(piece);
    if (!number)
      return tl::unexpected("ValueError: could not convert string to float: '" + echo_cut(piece) + "'");
    values.push_back(truncate_saturating(*number));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != 4)
    return tl::unexpected(std::string("ValueError: region must be 'left,top,right,bottom'"));
  return std::optional<Region>(Region{values[0], values[1], values[2], values[3]});
}

std::string py_repr(std::string_view text) {
  const bool apostrophe = text.find('\'') != std::string_view::npos;
  const bool quote = text.find('"') != std::string_view::npos;
  if (apostrophe && !quote) return "\"" + std::string(text) + "\"";
  std::string out = "'";
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace talvoro::read
