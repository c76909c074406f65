#pragma once
// The composer's OCR words and its element record, and the two word rules: which words lie
// inside a box, and how a run of words becomes one "text" element.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::compose {

// One OCR word as the composer holds it; a line without words is one word of the line's text.
struct ComposeWord {
  std::string text;
  std::uint64_t line = 0;  // number of the OCR line it came from
  std::int64_t x1 = 0;     // screen pixels, right and bottom exclusive
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  bool used = false;  // set once the word is part of an element
};

inline constexpr std::uint8_t kCheckNone = 0;
inline constexpr std::uint8_t kCheckChecked = 1;
inline constexpr std::uint8_t kCheckUnchecked = 2;

// An element found from pixels as the role rules make it, before it gets its key.
struct ComposedElement {
  std::string name;       // empty when unnamed
  std::string_view role;  // a literal role word: "button", "edit", "checkbox", "icon", "control", "text"
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  std::uint8_t check = kCheckNone;
  std::optional<std::string> value;
  bool operator==(const ComposedElement&) const = default;
};

// Integer halving that rounds toward minus infinity.
inline std::int64_t floor_half(std::int64_t sum) {
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

// The indices, ascending, of the unused words whose centre lies inside the box grown by 2 pixels.
std::vector<std::size_t> words_in_box(const std::vector<ComposeWord>& words, std::int64_t x1, std::int64_t y1,
                                      std::int64_t x2, std::int64_t y2);

// Appends one "text" element made of the group's words (in group order, joined by one blank, the
// union of their boxes) unless the group is empty, and empties the group.
void merge_words_into_text(const std::vector<ComposeWord>& words, std::vector<std::size_t>& group,
                           std::vector<ComposedElement>& elements);

}  // namespace talvoro::compose
