#pragma once
// Keeping the keys of pixel-found elements from pass to pass: the same text near the same place
// first, then a similar text near an element that just vanished or vanished recently. A
// recognised element may also take over the old text, role and box, so that small jitter does not
// show up as a change. Keys come out unique.

#include <vector>

#include "compose/gone_store.h"
#include "compose/vision_element.h"

namespace talvoro::compose {

// `current` in reading order, with fresh keys.
void keep_identities(std::vector<VisionElement>& current, const std::vector<VisionElement>& previous,
                     const GoneElements& gone, double scale);

// A label seen as a button in one pass and as text in the next keeps the role it had.
void keep_previous_roles(std::vector<VisionElement>& current, const std::vector<VisionElement>& previous);

}  // namespace talvoro::compose
