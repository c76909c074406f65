#include "inputs/keyboard_time.h"

#include <algorithm>

namespace talvoro::inputs {

namespace {

thread_local std::vector<KeyboardTime> t_budgets;

}  // namespace

ScopedKeyboardTime::ScopedKeyboardTime(KeyboardTime budget) {
  t_budgets.push_back(budget);
}

ScopedKeyboardTime::~ScopedKeyboardTime() {
  t_budgets.pop_back();
}

KeyboardAllowance keyboard_time_left() {
  KeyboardAllowance allowance{kCallKeyboardTime, false};
  for (KeyboardTime budget : t_budgets) {
    if (budget < allowance.left) allowance = {std::max(budget, KeyboardTime{0}), true};
  }
  return allowance;
}

void spend_keyboard_time(KeyboardTime used) {
  for (KeyboardTime& budget : t_budgets) budget -= used;
}

const char* keyboard_bound_text(bool batch_bound) {
  return batch_bound ? "one batch uses the real keyboard for at most 30 s in all"
                     : "one call uses the real keyboard for at most 10 s";
}

}  // namespace talvoro::inputs
