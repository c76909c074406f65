#include "ocrtext/tree_text.h"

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
  std::string name;      // lower case
  std::string combined;  // lower case: the name, a blank, the value
  std::size_t name_length = 0;
  OcrBox box;
};

bool near(const OcrBox& b, std::int64_t x, std::int64_t y) {
  return static_cast<__int128>(b.left) - kMargin <= x && x <= static_cast<__int128>(b.right) + kMargin &&
         static_cast<__int128>(b.top) - kMargin <= y && y <= static_cast<__int128>(b.bottom) + kMargin;
}

}  // namespace

std::vector<std::size_t> ocr_items_not_in_tree(std::uint64_t window, const std::vector<OcrTextBox>& items,
                                               const std::vector<TreeTextBox>& elements) {
  std::vector<Candidate> candidates;
  for (const TreeTextBox& e : elements) {
    if (e.window != window || e.container || (e.name.empty() && e.value.empty())) continue;
    candidates.push_back(
        Candidate{to_lower(e.name), to_lower(e.name + " " + e.value), utf8_length(e.name), e.box});
  }
  std::vector<std::size_t> keep;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string text = to_lower(items[i].text);
    const std::int64_t x = floor_half(items[i].box.left, items[i].box.right);
    const std::int64_t y = floor_half(items[i].box.top, items[i].box.bottom);
    bool shown = false;
    for (const Candidate& c : candidates) {
      if (!near(c.box, x, y)) continue;
      if (c.combined.find(text) != std::string::npos ||
          (c.name_length > 2 && text.find(c.name) != std::string::npos)) {
        shown = true;
        break;
      }
    }
    if (!shown) keep.push_back(i);
  }
  return keep;
}

}  // namespace talvoro::ocrtext
