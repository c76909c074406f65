#pragma once
// How long the agent may hold the real keyboard: one call types or holds keys at most 10 s, one
// batch of steps 30 s in all. The keyboard is the user's; a 4 MB text would otherwise take it for
// ten minutes.

#include <chrono>
#include <vector>

namespace talvoro::inputs {

inline constexpr std::chrono::seconds kCallKeyboardTime{10};
inline constexpr std::chrono::seconds kBatchKeyboardTime{30};

using KeyboardTime = std::chrono::nanoseconds;

// For the life of the scope (a batch of steps), the real keyboard on this thread may be used for
// at most `budget` more; a scope inside another keeps the outer one's bound as well.
class ScopedKeyboardTime {
 public:
  explicit ScopedKeyboardTime(KeyboardTime budget);
  ~ScopedKeyboardTime();
  ScopedKeyboardTime(const ScopedKeyboardTime&) = delete;
  ScopedKeyboardTime& operator=(const ScopedKeyboardTime&) = delete;
};

// What one call may still use: the call's own bound, or less when a batch on this thread has used
// most of its own.
struct KeyboardAllowance {
  KeyboardTime left{};
  bool batch_bound = false;  // the batch's bound is the tighter one
};
KeyboardAllowance keyboard_time_left();

// Counts time the real keyboard was used against every scope on this thread.
void spend_keyboard_time(KeyboardTime used);

// The texts that name the bound that cut a text or a hold short.
const char* keyboard_bound_text(bool batch_bound);

}  // namespace talvoro::inputs
