/*
 * Finds the free words of a box by their centres and joins a run of words into one text element.
 * Neither function marks words as used; that is left to the caller.
 */
#include "compose/words.h"

#include <algorithm>

namespace talvoro::compose {

namespace {
constexpr std::int64_t kBoxSlack = 2;  // pixels a word centre may lie outside its box
}

std::vector<std::size_t> words_in_box(const std::vector<ComposeWord>& words, std::int64_t x1, std::int64_t y1,
                                      std::int64_t x2, std::int64_t y2) {
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const ComposeWord& w = words[i];
    if (w.used) continue;
    // Rounding down keeps centres consistent at negative coordinates: a sum of -3 gives -2, where
    // plain division would give -1.
    const std::int64_t cx = floor_half(w.x1 + w.x2);
    const std::int64_t cy = floor_half(w.y1 + w.y2);
    // Both edges count, so a box from 10 to 30 takes centres from 8 to 32.
    if (x1 - kBoxSlack <= cx && cx <= x2 + kBoxSlack && y1 - kBoxSlack <= cy && cy <= y2 + kBoxSlack) {
      inside.push_back(i);
    }
  }
  return inside;
}

void merge_words_into_text(const std::vector<ComposeWord>& words, std::vector<std::size_t>& group,
                           std::vector<ComposedElement>& elements) {
  if (group.empty()) return;
  ComposedElement e;
  e.role = "text";
  const ComposeWord& first = words[group.front()];
  e.x1 = first.x1;
  e.y1 = first.y1;
  e.x2 = first.x2;
  e.y2 = first.y2;
  for (std::size_t k = 0; k < group.size(); ++k) {
    const ComposeWord& w = words[group[k]];
    if (k > 0) e.name += ' ';
    e.name += w.text;
    e.x1 = std::min(e.x1, w.x1);
    e.y1 = std::min(e.y1, w.y1);
    e.x2 = std::max(e.x2, w.x2);
    e.y2 = std::max(e.y2, w.y2);
  }
  elements.push_back(std::move(e));
  // add_text_elements fills the same group again for the next run and relies on finding it empty.
  group.clear();
}

}  // namespace talvoro::compose
