#pragma once
// An element found from pixels, as the pixel pass hands it to the scan and keeps it for the next
// pass: a key that stays the same while the element is recognised, and what the map shows of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::compose {

struct VisionElement {
  std::string key;
  std::string role;
  std::string name;
  std::vector<std::string> states;   // ["checked"], ["unchecked"] or none
  std::optional<std::string> value;  // the text an edit box shows
  std::int64_t x1 = 0;               // screen pixels, right and bottom exclusive
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  std::uint64_t window = 0;  // 0 as composition makes it; the scan keeps the owning window here
  bool operator==(const VisionElement&) const = default;
};

// Its name when not empty, else its value when it has one, else the empty text.
const std::string& element_text(const VisionElement& e);

// "('vis', " + the name in debug quoting + ", " + centre column + ", " + centre row + ")": the
// centre's 12-pixel cell, every division rounding toward zero.
std::string vision_key(const std::string& name, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                       std::int64_t y2);

}  // namespace talvoro::compose
