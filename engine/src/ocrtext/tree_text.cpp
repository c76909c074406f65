#include "ocrtext/tree_text.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::ocrtext {

namespace {

constexpr std::int64_t kMargin = 4;

std::int64_t floor_half(std::int64_t a, std::int64_t b) {
  const __int128 sum = static_cast<__int128>(a) + b;
  __int128 q = sum / 2;
  if (sum % 2 != 0 && sum < 0) --q;
  return static_cast<std::int64_t>(q);
}

struct Candidate {
  std::string name;                // lower case
  std::string combined;            // lower case: the name, a blank, the value
  std::vector<std::string> words;  // of the combined text
  std::size_t name_length = 0;
  OcrBox box;
};

bool near(const OcrBox& b, std::int64_t x, std::int64_t y) {
  return static_cast<__int128>(b.left) - kMargin <= x && x <= static_cast<__int128>(b.right) + kMargin &&
         static_cast<__int128>(b.top) - kMargin <= y && y <= static_cast<__int128>(b.bottom) + kMargin;
}

std::vector<std::string> words_of(const std::string& any_spacing) {
  const std::string text = collapse_white_space(any_spacing);
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > at) out.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return out;
}

// A candidate at the line's centre holds the line's text, or (`by_name`) its name of more than
// two characters is in the line.
bool line_shown(const std::vector<Candidate>& candidates, const OcrTextBox& item, bool by_name) {
  const std::string text = to_lower(item.text);
  const std::int64_t x = floor_half(item.box.left, item.box.right);
  const std::int64_t y = floor_half(item.box.top, item.box.bottom);
  for (const Candidate& c : candidates) {
    if (!near(c.box, x, y)) continue;
    if (c.combined.find(text) != std::string::npos ||
        (by_name && c.name_length > 2 && text.find(c.name) != std::string::npos))
      return true;
  }
  return false;
}

// The same for one word of a line: a candidate at the word's centre carries the word, or its name
// of more than two characters is in the line.
bool word_shown(const std::vector<Candidate>& candidates, const std::string& line, const OcrWord& word) {
  const std::string text = to_lower(word.text);
  const std::int64_t x = floor_half(word.box.left, word.box.right);
  const std::int64_t y = floor_half(word.box.top, word.box.bottom);
  for (const Candidate& c : candidates) {
    if (!near(c.box, x, y)) continue;
    if (std::find(c.words.begin(), c.words.end(), text) != c.words.end() ||
        (c.name_length > 2 && line.find(c.name) != std::string::npos))
      return true;
  }
  return false;
}

}  // namespace

std::vector<OcrTextBox> ocr_text_not_in_tree(std::uint64_t window, const std::vector<OcrTextBox>& items,
                                             const std::vector<TreeTextBox>& elements) {
  std::vector<Candidate> candidates;
  for (const TreeTextBox& e : elements) {
    if (e.window != window || e.container || (e.name.empty() && e.value.empty())) continue;
    std::string combined = to_lower(e.name + " " + e.value);
    std::vector<std::string> words = words_of(combined);
    candidates.push_back(
        Candidate{to_lower(e.name), std::move(combined), std::move(words), utf8_length(e.name), e.box});
  }
  std::vector<OcrTextBox> kept;
  for (const OcrTextBox& item : items) {
    // A line read across controls is judged word by word, so that the words beside a control
    // stay; a line without its words as a whole.
    if (line_shown(candidates, item, item.words.empty())) continue;
    const std::string line = to_lower(item.text);
    OcrTextBox rest;
    for (const OcrWord& w : item.words) {
      if (word_shown(candidates, line, w)) continue;
      rest.box = rest.words.empty()
                     ? w.box
                     : OcrBox{std::min(rest.box.left, w.box.left), std::min(rest.box.top, w.box.top),
                              std::max(rest.box.right, w.box.right), std::max(rest.box.bottom, w.box.bottom)};
      rest.text += (rest.words.empty() ? "" : " ") + w.text;
      rest.words.push_back(w);
    }
    if (rest.words.size() == item.words.size()) {
      kept.push_back(item);
    } else if (!rest.words.empty()) {
      kept.push_back(std::move(rest));
    }
  }
  return kept;
}

}  // namespace talvoro::ocrtext
