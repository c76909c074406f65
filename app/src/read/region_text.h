#pragma once
// The `region` argument of read_text and screenshot ("l,t,r,b"), and the quoting of the agent's
// own texts inside messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace talvoro::read {

struct Region {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Region&) const = default;
};

// Blanks (U+0020 only) are removed, then four decimal numbers separated by commas are read and cut
// toward zero, saturating. None for an absent or empty text; the failure is a "ValueError: " text.
tl::expected<std::optional<Region>, std::string> parse_region(const std::optional<std::string>& text);

// The text between quotes: double quotes when it holds an apostrophe and no double quote,
// otherwise apostrophes with backslashes doubled and apostrophes escaped.
std::string py_repr(std::string_view text);

}  // namespace talvoro::read
