/*
 * Turns one pass's words and boxes into the final element list. The role rules, text elements and
 * stray icons fill one list, which is sorted and converted to elements with fresh keys. Those keys
 * are then reconciled with the previous pass and the store of vanished elements, which the caller
 * carries from pass to pass.
 */
#include "compose/composition.h"

#include <algorithm>
#include <cmath>

#include "compose/identities.h"
#include "compose/outline_words.h"
#include "compose/role_rules.h"
#include "compose/text_elements.h"

namespace talvoro::compose {

namespace {
constexpr double kReadingBand = 12.0;  // pixels at 96 DPI
}

void reading_order(std::vector<ComposedElement>& elements, double scale) {
  const double band_size = kReadingBand * scale;
  // At scale 1.5 a band is 18 pixels, so tops 17 and 18 fall in different bands. The minimum of 1
  // keeps the divisor positive for a tiny or not-a-number scale.
  const std::int64_t band =
      std::max<std::int64_t>(1, std::isnan(band_size) ? 0 : static_cast<std::int64_t>(band_size));
  std::ranges::stable_sort(elements, [&](const ComposedElement& a, const ComposedElement& b) {
    const std::int64_t ra = floor_div(a.y1, band), rb = floor_div(b.y1, band);
    if (ra != rb) return ra < rb;
    return a.x1 < b.x1;
  });
}

std::vector<VisionElement> compose_found(ComposeInput input, std::vector<VisionElement>& composed,
                                         GoneElements& gone) {
  std::vector<CandidateBox> boxes(input.contour_boxes.begin(), input.contour_boxes.end());
  boxes.insert(boxes.end(), input.element_boxes.begin(), input.element_boxes.end());
  drop_outline_words(input.words, boxes, input.scale);
  std::vector<ComposedElement> made;
  std::vector<cv::Box> occupied;
  apply_role_rules(boxes, input.words, input.scale, input.whole_screen, made, occupied);
  add_text_elements(input.words, made);
  add_stray_icons(boxes, input.contour_boxes.size(), input.words, occupied, made);
  reading_order(made, input.scale);

  std::vector<VisionElement> out;
  out.reserve(made.size());
  for (ComposedElement& c : made) {
    VisionElement e;
    // The key is made from the name, so this must come before the name is moved out.
    e.key = vision_key(c.name, c.x1, c.y1, c.x2, c.y2);
    e.role = std::string(c.role);
    e.name = std::move(c.name);
    if (c.check == kCheckChecked) e.states = {"checked"};
    if (c.check == kCheckUnchecked) e.states = {"unchecked"};
    e.value = std::move(c.value);
    e.x1 = c.x1;
    e.y1 = c.y1;
    e.x2 = c.x2;
    e.y2 = c.y2;
    out.push_back(std::move(e));
  }
  // The order matters: identities are matched against the old lists, the store then needs the
  // final keys, and only then may the previous list be overwritten.
  keep_identities(out, composed, gone, input.scale);
  update_gone_elements(gone, composed, out);
  composed = out;
  return out;
}

}  // namespace talvoro::compose
