/*
 * Converts raw OCR lines to integer boxes at a given origin, and merges the lines of two engines
 * by how much of each primary line is Cyrillic. The merge first emits one line per primary line,
 * then the English lines that found no place, lets settle_lookalikes choose between readings, and
 * only then erases leftover fragments. That order matters because settle_lookalikes pairs merged
 * and primary lines by index.
 */
#include "ocrtext/ocr_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <set>

#include "base/unicode.h"
#include "base/utf.h"
#include "ocrtext/lookalikes.h"

namespace talvoro::ocrtext {

namespace {

constexpr double kCyrillicLine = 0.6;
constexpr double kLatinLine = 0.05;
constexpr std::int64_t kBand = 12;

// Casting NaN or an out-of-range double to an integer is undefined, so those cases go first. The
// cast drops the fraction toward zero: 10.9 gives 10 and -10.9 gives -10.
std::int64_t truncate_saturating(double v) {
  if (std::isnan(v)) return 0;
  // As a double this literal rounds up to 2^63, which no longer fits, hence >= and not >.
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// A sum overflows only when both numbers have the same sign, so the sign of b tells which limit to
// return.
std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Divides before shifting: 301 at scale 2 with origin 100 gives 150.5, cut to 150, then 250.
std::int64_t place(double v, double scale, std::int64_t origin) {
  return add_saturating(truncate_saturating(v / scale), origin);
}

// Intersection area of two overlapping boxes; wide enough for any two 64-bit boxes.
__int128 intersection_area(const OcrBox& a, const OcrBox& b) {
  __int128 w = static_cast<__int128>(std::min(a.right, b.right)) - std::max(a.left, b.left);
  __int128 h = static_cast<__int128>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w * h;
}

std::size_t letter_count(std::string_view text) {
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_letter(next_code_point(text, pos))) ++letters;
  }
  return letters;
}

bool overlaps_any(const OcrBox& box, const std::vector<OcrBox>& taken) {
  return std::any_of(taken.begin(), taken.end(), [&](const OcrBox& t) { return boxes_overlap(box, t); });
}

// Inside a taken box, give or take the pixel or two by which the engines' boxes differ.
bool inside_any(const OcrBox& box, const std::vector<OcrBox>& taken) {
  constexpr std::int64_t kSlack = 2;
  return std::any_of(taken.begin(), taken.end(), [&](const OcrBox& t) {
    return box.left >= t.left - kSlack && box.right <= t.right + kSlack && box.top >= t.top - kSlack &&
           box.bottom <= t.bottom + kSlack;
  });
}

// Cyrillic words the primary engine read, Latin ones from the English line that overlaps them.
OcrLine mixed_line(const OcrLine& primary, const OcrLine& english) {
  const std::size_t n = primary.words.size();
  std::size_t k = 0;
  for (const OcrWord& w : primary.words) {
    if (cyrillic_share(w.text) < kCyrillicLine) ++k;
  }
  // Half is enough: two such words out of four make the line mostly Latin. A word without letters
  // has share 1.0 and so does not count toward k.
  const bool mostly_latin = 2 * k >= n;
  std::vector<OcrWord> words;
  for (const OcrWord& w : primary.words) {
    // In a mostly Latin line a Cyrillic word of under four letters gives way to the English
    // reading, as do numbers, which have no letters.
    const bool keep = cyrillic_share(w.text) >= kCyrillicLine && !(mostly_latin && letter_count(w.text) < 4);
    if (keep) {
      words.push_back(w);
      continue;
    }
    // One primary word may bring in several English words, and two primary words may bring in the
    // same one; the pass over equal boxes below removes such repeats.
    bool replaced = false;
    for (const OcrWord& e : english.words) {
      if (boxes_overlap(e.box, w.box)) {
        words.push_back(e);
        replaced = true;
      }
    }
    // With no English word over it the primary word stays, so its text is not lost.
    if (!replaced) words.push_back(w);
  }
  std::stable_sort(words.begin(), words.end(),
                   [](const OcrWord& a, const OcrWord& b) { return a.box.left < b.box.left; });
  std::vector<OcrWord> kept;
  for (OcrWord& w : words) {
    if (std::none_of(kept.begin(), kept.end(), [&](const OcrWord& k2) { return k2.box == w.box; }))
      kept.push_back(std::move(w));
  }
  OcrLine line;
  line.box = primary.box;
  for (const OcrWord& w : kept) {
    if (!line.text.empty()) line.text += ' ';
    line.text += w.text;
  }
  line.words = std::move(kept);
  return line;
}

}  // namespace

// The comparisons are strict, so boxes that merely share an edge, such as 0 to 10 and 10 to 20, do
// not overlap.
bool boxes_overlap(const OcrBox& a, const OcrBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::vector<OcrLine> to_ocr_lines(const std::vector<RawOcrLine>& raw, double scale, std::int64_t origin_x,
                                  std::int64_t origin_y) {
  std::vector<OcrLine> out;
  for (const RawOcrLine& r : raw) {
    // The front() calls below need at least one word.
    if (r.words.empty()) continue;
    std::string_view text = trim(r.text);
    if (text.empty()) continue;
    OcrLine line;
    line.text = std::string(text);
    // The line's box is the union of its word boxes, gathered in unscaled coordinates and
    // converted once at the end.
    float min_x = r.words.front().x, min_y = r.words.front().y;
    float max_x = r.words.front().x + r.words.front().width;
    float max_y = r.words.front().y + r.words.front().height;
    for (const RawOcrWord& w : r.words) {
      const double x = w.x, y = w.y, right = static_cast<double>(w.x) + w.width,
                   bottom = static_cast<double>(w.y) + w.height;
      line.words.push_back(OcrWord{w.text,
                                   OcrBox{place(x, scale, origin_x), place(y, scale, origin_y),
                                          place(right, scale, origin_x), place(bottom, scale, origin_y)},
                                   w.confidence});
      min_x = std::min(min_x, w.x);
      min_y = std::min(min_y, w.y);
      max_x = std::max(max_x, w.x + w.width);
      max_y = std::max(max_y, w.y + w.height);
    }
    line.box = OcrBox{place(min_x, scale, origin_x), place(min_y, scale, origin_y),
                      place(max_x, scale, origin_x), place(max_y, scale, origin_y)};
    out.push_back(std::move(line));
  }
  return out;
}

double cyrillic_share(std::string_view text) {
  std::size_t letters = 0, cyrillic = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    if (!is_letter(cp)) continue;
    ++letters;
    if (cp >= 0x0400 && cp <= 0x04FF) ++cyrillic;
  }
  // Text without letters counts as fully Cyrillic. A primary line such as "12:30" therefore keeps
  // its own reading, and an unpaired English line of digits is not added.
  if (letters == 0) return 1.0;
  return static_cast<double>(cyrillic) / static_cast<double>(letters);
}

std::vector<OcrLine> merge_engine_lines(const std::vector<OcrLine>& primary,
                                        const std::vector<OcrLine>& english,
                                        const std::vector<OcrLine>& context) {
  std::vector<bool> used(english.size(), false);
  std::vector<std::size_t> pieces;
  std::vector<OcrBox> taken;
  std::vector<OcrLine> out;
  // Each pass pushes exactly one line, which keeps out[i] in step with primary[i].
  for (const OcrLine& p : primary) {
    const double s = cyrillic_share(p.text);
    // Six Cyrillic letters out of ten keep the primary line whole. A share of at most 0.05 takes
    // the English line, and anything between is mixed word by word.
    if (s >= kCyrillicLine) {
      out.push_back(p);
      taken.push_back(p.box);
      continue;
    }
    // The partner is the unused English line with the largest shared area; on a tie the earlier
    // one stays.
    std::optional<std::size_t> partner;
    __int128 best = 0;
    for (std::size_t j = 0; j < english.size(); ++j) {
      if (used[j] || !boxes_overlap(english[j].box, p.box)) continue;
      const __int128 area = intersection_area(english[j].box, p.box);
      if (!partner || area > best) {
        partner = j;
        best = area;
      }
    }
    if (!partner) {
      // The rest of a line the English engine read whole ("eport.txt' before closing?").
      if (inside_any(p.box, taken)) pieces.push_back(out.size());
      // Even a fragment is pushed here, to hold its index until the end.
      out.push_back(p);
      taken.push_back(p.box);
      continue;
    }
    used[*partner] = true;
    if (s <= kLatinLine) {
      out.push_back(english[*partner]);
      // The English box is recorded, not the primary one, so later primary fragments that lie
      // within it are recognised as its pieces.
      taken.push_back(english[*partner].box);
      continue;
    }
    out.push_back(mixed_line(p, english[*partner]));
    taken.push_back(p.box);
  }
  for (std::size_t j = 0; j < english.size(); ++j) {
    // Only lines with letters, none of them Cyrillic, that touch no box already taken are added.
    // Each added box blocks later English lines in turn.
    if (used[j] || cyrillic_share(english[j].text) != 0.0 || overlaps_any(english[j].box, taken)) continue;
    out.push_back(english[j]);
    taken.push_back(english[j].box);
  }
  settle_lookalikes(out, primary, english, context);
  // The indices ascend, so erasing from the back leaves the remaining ones valid.
  for (auto i = pieces.rbegin(); i != pieces.rend(); ++i)
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(*i));
  return out;
}

// Returns indices into boxes, not the boxes. Tops 5 and 11 share a band and are ordered by left
// edge; a top of 12 starts the next band.
std::vector<std::size_t> reading_order(const std::vector<OcrBox>& boxes) {
  auto band = [](std::int64_t top) {
    std::int64_t q = top / kBand;
    // Division truncates toward zero, so negative tops are corrected to round down: -5 falls in
    // band -1, not in band 0 with 5.
    return (top % kBand != 0 && top < 0) ? q - 1 : q;
  };
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::int64_t ba = band(boxes[a].top), bb = band(boxes[b].top);
    if (ba != bb) return ba < bb;
    return boxes[a].left < boxes[b].left;
  });
  return order;
}

}  // namespace talvoro::ocrtext
