/*
 * Turns candidate boxes into elements and decides which words belong to them. A box that takes
 * words marks them used, and a box that makes an element joins the occupied list; later boxes are
 * judged against both, so the visiting order changes the result. Some boxes make no element but
 * have their kind changed to icon, which add_stray_icons reads afterwards from the same list.
 */
#include "compose/role_rules.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace talvoro::compose {

namespace {

// Pixels at 96 DPI, multiplied by the scale.
constexpr double kFieldMinHeight = 16;
constexpr double kFieldMaxHeight = 60;
constexpr double kFieldAspect = 3.5;
// For a box with no word in it: at height 20 a box with text can be an edit from width 70, an
// empty one from 120.
constexpr std::int64_t kEmptyEditAspect = 6;
constexpr double kTallest = 90;
constexpr double kWidest = 900;
constexpr double kTwoLineHeight = 60;
constexpr double kEditTextOffset = -0.15;
constexpr double kIconSide = 64;
constexpr double kDetectorMinScore = 0.5;
constexpr double kCheckMinWidth = 9;
constexpr double kCheckMaxWidth = 20;
constexpr double kLabelDistance = 24;
constexpr double kLabelWordGap = 16;
constexpr double kSmallCheck = 40;
constexpr double kSquareIconSide = 40;  // the largest icon contour analysis finds
constexpr double kSquareIconAspect = 0.5;

double width_of(const CandidateBox& b) {
  return static_cast<double>(b.x2 - b.x1);
}
double height_of(const CandidateBox& b) {
  return static_cast<double>(b.y2 - b.y1);
}

// The box itself is skipped, since it would count as lying inside itself. One other box inside is
// tolerated; the second ends the search.
bool field_like(const std::vector<CandidateBox>& boxes, std::size_t at, double u) {
  const CandidateBox& b = boxes[at];
  if (b.kind != kKindBox && b.kind != kKindDetector) return false;
  const double w = width_of(b), h = height_of(b);
  if (w < kFieldAspect * h || h < kFieldMinHeight * u || h > kFieldMaxHeight * u) return false;
  int inner = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (i != at && inside_with_slack(boxes[i], b) && ++inner > 1) return false;
  }
  return true;
}

cv::Box box_of(const CandidateBox& b) {
  return cv::Box{b.x1, b.y1, b.x2, b.y2};
}

bool holds_occupied(const CandidateBox& b, const std::vector<cv::Box>& occupied) {
  return std::ranges::any_of(occupied, [&](const cv::Box& o) { return inside_with_slack(o, b); });
}

bool inside_occupied(const CandidateBox& b, const std::vector<cv::Box>& occupied) {
  return std::ranges::any_of(occupied, [&](const cv::Box& o) { return inside_with_slack(b, o); });
}

std::string joined(const std::vector<ComposeWord>& words, const std::vector<std::size_t>& order) {
  std::string text;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) text += ' ';
    text += words[order[k]].text;
  }
  return text;
}

ComposedElement element(std::string name, std::string_view role, const CandidateBox& b) {
  ComposedElement e;
  e.name = std::move(name);
  e.role = role;
  e.x1 = b.x1;
  e.y1 = b.y1;
  e.x2 = b.x2;
  e.y2 = b.y2;
  return e;
}

// A small square with a label to its right becomes a check box named by the label; without a
// label a small one may still be an icon.
void judge_check(CandidateBox& b, std::vector<ComposeWord>& words, double u,
                 std::vector<ComposedElement>& elements, std::vector<cv::Box>& occupied) {
  const std::vector<std::size_t> inside = words_in_box(words, b.x1, b.y1, b.x2, b.y2);
  const double w = width_of(b), h = height_of(b);
  std::optional<std::size_t> anchor;
  // One word inside is allowed, since a tick may itself be read as a letter; two or more rule the
  // check box out.
  if (w >= kCheckMinWidth * u && w <= kCheckMaxWidth * u && inside.size() <= 1 && !words.empty()) {
    const double mid = (static_cast<double>(b.y1) + static_cast<double>(b.y2)) * 0.5;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const ComposeWord& word = words[i];
      const std::int64_t gap = word.x1 - b.x2;
      if (word.used || gap < 0 || static_cast<double>(gap) > kLabelDistance * u) continue;
      const double word_mid = (static_cast<double>(word.y1) + static_cast<double>(word.y2)) * 0.5;
      // The first fitting word in list order wins, not the nearest. It only settles the line,
      // because the label is then built from that line's free words right of the box.
      if (std::abs(word_mid - mid) < h) {
        anchor = i;
        break;
      }
    }
  }
  if (!anchor) {
    // Without a label no word is claimed and nothing is occupied. The new kind leaves the box to
    // add_stray_icons; a wider one keeps its kind and yields no element.
    if (w <= kSmallCheck * u) b.kind = kKindIcon;
    return;
  }
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The anchor passes this test itself, so the list is not empty and front() below has a word to
    // return.
    if (words[i].line == words[*anchor].line && !words[i].used && words[i].x1 >= b.x2)
      candidates.push_back(i);
  }
  left_edge_order(candidates, words);
  std::vector<std::size_t> label{candidates.front()};
  for (std::size_t k = 1; k < candidates.size(); ++k) {
    const ComposeWord& previous = words[label.back()];
    // At scale 1, words at 120-150, 158-190 and 230-260 leave gaps of 8 and 40, so the label ends
    // after the second.
    if (static_cast<double>(words[candidates[k]].x1 - previous.x2) > kLabelWordGap * u) break;
    label.push_back(candidates[k]);
  }
  ComposedElement e = element(joined(words, label), "checkbox", b);
  e.check = b.checked ? kCheckChecked : kCheckUnchecked;
  elements.push_back(std::move(e));
  // A tick read as a letter is used up too, or it would become a text element later.
  for (std::size_t i : inside) words[i].used = true;
  for (std::size_t i : label) words[i].used = true;
  occupied.push_back(box_of(b));
}

void judge(CandidateBox& b, std::vector<ComposeWord>& words, double u, bool whole_screen,
           std::vector<ComposedElement>& elements, std::vector<cv::Box>& occupied) {
  if (b.kind == kKindCheck) {
    judge_check(b, words, u, elements, occupied);
    return;
  }
  if (b.kind == kKindIcon) return;
  const double w = width_of(b), h = height_of(b);
  if (h > kTallest * u || w > kWidest * u) return;
  // A box around one already taken is treated as a mere container, such as a panel around a
  // button.
  if (holds_occupied(b, occupied)) return;
  std::vector<std::size_t> inside = words_in_box(words, b.x1, b.y1, b.x2, b.y2);
  if (!inside.empty()) {
    std::unordered_set<std::uint64_t> lines;
    for (std::size_t i : inside) lines.insert(words[i].line);
    // Returning here leaves the words free, so a later box or add_text_elements can still take
    // them.
    if (lines.size() > 2 || (lines.size() == 2 && h > kTwoLineHeight * u)) return;
    std::vector<std::size_t> order = inside;
    word_reading_order(order, words, u);
    std::string text = joined(words, order);
    std::int64_t tx1 = words[inside.front()].x1, tx2 = words[inside.front()].x2;
    for (std::size_t i : inside) {
      tx1 = std::min(tx1, words[i].x1);
      tx2 = std::max(tx2, words[i].x2);
    }
    // Distance of the text's centre from the box's, as a share of the width. In a box from 100 to
    // 300, text from 108 to 160 gives (134 - 200) / 200 = -0.33, far enough left for an edit; text
    // from 170 to 230 gives 0 and makes a button.
    const double offset = ((static_cast<double>(tx1) + static_cast<double>(tx2)) * 0.5 -
                           (static_cast<double>(b.x1) + static_cast<double>(b.x2)) * 0.5) /
                          w;
    if (w >= kFieldAspect * h && h <= kFieldMaxHeight * u && offset < kEditTextOffset) {
      ComposedElement e = element("", "edit", b);
      e.value = std::move(text);
      elements.push_back(std::move(e));
    } else {
      elements.push_back(element(std::move(text), "button", b));
    }
    for (std::size_t i : inside) words[i].used = true;
    occupied.push_back(box_of(b));
    return;
  }
  const std::int64_t wi = b.x2 - b.x1, hi = b.y2 - b.y1;
  if (wi >= kEmptyEditAspect * hi && h >= kFieldMinHeight * u && h <= kFieldMaxHeight * u) {
    elements.push_back(element("", "edit", b));
    occupied.push_back(box_of(b));
    return;
  }
  if (b.kind != kKindDetector) {
    // A small square of its own with no word in it, framed or filled, is a picture: a toolbar's
    // stop, window or layer glyph.
    if (b.kind == kKindBox && std::max(w, h) <= kSquareIconSide * u && w >= kSquareIconAspect * h &&
        h >= kSquareIconAspect * w)
      b.kind = kKindIcon;
    return;
  }
  // The reverse of the holds_occupied test above: a detection within a taken box would repeat it.
  if (inside_occupied(b, occupied)) return;
  if (b.score < (whole_screen ? 0.0 : kDetectorMinScore)) return;
  elements.push_back(element("", std::max(w, h) <= kIconSide * u ? "icon" : "control", b));
  occupied.push_back(box_of(b));
}

}  // namespace

void apply_role_rules(std::vector<CandidateBox>& boxes, std::vector<ComposeWord>& words, double scale,
                      bool whole_screen, std::vector<ComposedElement>& elements,
                      std::vector<cv::Box>& occupied) {
  std::vector<VisitKey> keys(boxes.size());
  std::vector<std::size_t> order(boxes.size());
  // All keys are made before the first box is judged, because judge may change a kind that
  // field_like reads. The flag is negated so that false, meaning field-like, comes first.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    order[i] = i;
    keys[i] =
        VisitKey{!field_like(boxes, i, scale), (boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1)};
  }
  visit_order(order, keys);
  for (std::size_t i : order) judge(boxes[i], words, scale, whole_screen, elements, occupied);
}

}  // namespace talvoro::compose
