/*
 * Reduces a text to its letters and digits, and scores how alike two texts are. The score takes
 * the longest common block, then repeats the search in the ranges before and after it, so matches
 * keep their order in both texts. It does no normalising of its own: case and punctuation count
 * unless the caller passes both texts through comparable_text first.
 */
#include "compose/text_compare.h"

#include <unordered_map>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::compose {

namespace {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

struct Block {
  std::size_t i = 0, j = 0, size = 0;
};

// The longest common block inside the ranges; the earliest in a, then in b, among equals.
Block longest_block(std::u32string_view a,
                    const std::unordered_map<char32_t, std::vector<std::size_t>>& where, std::size_t alo,
                    std::size_t ahi, std::size_t blo, std::size_t bhi) {
  Block best{alo, blo, 0};
  std::unordered_map<std::size_t, std::size_t> runs;  // position in b -> run ending there
  for (std::size_t i = alo; i < ahi; ++i) {
    std::unordered_map<std::size_t, std::size_t> next;
    auto found = where.find(a[i]);
    if (found != where.end()) {
      for (std::size_t j : found->second) {
        if (j < blo) continue;
        // The positions were collected in ascending order, so no later one can fall inside the
        // range either.
        if (j >= bhi) break;
        auto before = j > 0 ? runs.find(j - 1) : runs.end();
        const std::size_t k = (before == runs.end() ? 0 : before->second) + 1;
        next[j] = k;
        // Strictly greater, so the earliest of equally long blocks stays.
        if (k > best.size) best = Block{i + 1 - k, j + 1 - k, k};
      }
    }
    // Each row reads only the previous row's runs; updating one map in place would let a character
    // of a extend a run it had just made itself.
    runs = std::move(next);
  }
  return best;
}

}  // namespace

std::string comparable_text(std::string_view text) {
  const std::string lower = to_lower(text);
  std::string out;
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(lower, pos);
    if (is_alphabetic(cp) || is_numeric(cp)) out.append(lower, start, pos - start);
  }
  return out;
}

double text_similarity(std::u32string_view a, std::u32string_view b) {
  // Both lengths are zero here, and the ratio at the end would divide by zero.
  if (a.empty() && b.empty()) return 0.0;
  std::unordered_map<char32_t, std::vector<std::size_t>> where;
  for (std::size_t j = 0; j < b.size(); ++j) where[b[j]].push_back(j);
  std::size_t matched = 0;
  struct Range {
    std::size_t alo, ahi, blo, bhi;
  };
  std::vector<Range> stack{{0, a.size(), 0, b.size()}};
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    const Block k = longest_block(a, where, r.alo, r.ahi, r.blo, r.bhi);
    if (k.size == 0) continue;
    // For "abcd" and "bcde" the block "bcd" adds 3 and no range has characters left on both sides,
    // giving 2 * 3 / 8 = 0.75.
    matched += k.size;
    if (r.alo < k.i && r.blo < k.j) stack.push_back({r.alo, k.i, r.blo, k.j});
    if (k.i + k.size < r.ahi && k.j + k.size < r.bhi)
      stack.push_back({k.i + k.size, r.ahi, k.j + k.size, r.bhi});
  }
  return 2.0 * static_cast<double>(matched) / static_cast<double>(a.size() + b.size());
}

double text_similarity(std::string_view a, std::string_view b) {
  return text_similarity(std::u32string_view(code_points(a)), std::u32string_view(code_points(b)));
}

}  // namespace talvoro::compose
