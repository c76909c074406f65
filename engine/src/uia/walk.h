#pragma once
// The walk of one window's element tree: one cached request, a depth-first pass over it, and the
// window-level rules that keep what the agent can use.

#include <optional>
#include <utility>
#include <vector>

#include "filters/elements.h"
#include "uia/worker.h"

namespace talvoro::uia {

struct ReadResult {
  LiveElements live;
  std::vector<ReadElement> elements;
};

struct WalkResult {
  LiveElements live;
  std::vector<UiaElement> elements;
};

std::optional<ReadResult> read_elements(UiaContext& context, WindowHandle window, std::size_t limit);
std::optional<WalkResult> walk_window(UiaContext& context, WindowHandle window, std::size_t limit,
                                      bool covered_test);

// True unless the element's native window answers that its text is empty.
bool field_may_have_text(os::uia::Element& element);

}  // namespace talvoro::uia
