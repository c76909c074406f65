#pragma once
// UI Automation pattern actions on a map element (invoke, focus, set_value, toggle, expand,
// collapse, select, scroll_into_view), run as a job on the "uia" worker while the element's
// window, when it is not in front, is fully transparent.

#include <cstdint>
#include <string>

#include "targets/target.h"

namespace talvoro::act {

struct PatternDone {
  std::uint64_t seq_before = 0;
  std::string text;
};

// Follows the action road's background attempt: freshness, transparency, the foreground watch, the
// settle or the pending mark. A Failed or NeedsFocus answer comes back unchanged.
Outcome<PatternDone> pattern_action_background(Engine& engine, const LiveElement& element,
                                               const std::string& word, const std::string& value,
                                               bool observe);

// The job and its wait: Done, Failed or NeedsFocus.
StepOutcome run_pattern_action(Engine& engine, const LiveElement& element, const std::string& word,
                               const std::string& value);

// 1 selected, 0 no such item, 2 not a classic combo box.
int set_classic_combo(os::WindowHandle window, const std::string& text);

}  // namespace talvoro::act
