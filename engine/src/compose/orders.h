#pragma once
// The four orders in which the composer visits boxes and words. Each sorts a list of indices
// stably, so indices with equal keys keep their relative order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compose/words.h"

namespace talvoro::compose {

// A box the composer considers for an element, from the detector or from contour regions.
struct CandidateBox {
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  double score = 0;       // the detector score, 0 for contour regions
  std::uint8_t kind = 0;  // 0 plain region, 1 icon region, 2 check region, 3 detector box
  std::uint8_t checked = 0;
};

// The composer's visit key of a candidate: `set` is clear only for field-like boxes.
struct VisitKey {
  bool set = true;
  std::int64_t area = 0;
};

// Field-like boxes first, then all others, each from small to large.
void visit_order(std::vector<std::size_t>& indices, std::span<const VisitKey> keys);

// Rows of height trunc(12 x scale) by the words' tops (division toward minus infinity), then by
// left edge: the order in which the words inside a box are joined into its name.
void word_reading_order(std::vector<std::size_t>& indices, const std::vector<ComposeWord>& words,
                        double scale);

// By left edge: the words of one OCR line that label a check box.
void left_edge_order(std::vector<std::size_t>& indices, const std::vector<ComposeWord>& words);

// By area, largest first (any record with x1, y1, x2, y2): the icon regions.
template <typename BoxLike>
void largest_first_order(std::vector<std::size_t>& indices, std::span<const BoxLike> boxes) {
  auto area = [&](std::size_t i) { return (boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1); };
  std::stable_sort(indices.begin(), indices.end(),
                   [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
}

// Division rounding toward minus infinity, for a positive divisor.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace talvoro::compose
