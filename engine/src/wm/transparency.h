#pragma once
// Making a window invisible for a moment (while the screen under it is captured, say) and giving
// it back its look.

#include <cstdint>

#include "os/windows.h"

namespace talvoro::wm {

enum class Layering {
  was_plain,    // the window was not layered
  was_layered,  // it was layered with per-window alpha
  untouched,    // nothing was changed
};

struct WindowAlphaState {
  std::int64_t ex_style = 0;  // before the change
  Layering layering = Layering::untouched;
  std::uint32_t color_key = 0;
  std::uint8_t alpha = 0;
  std::uint32_t layered_flags = 0;
  bool operator==(const WindowAlphaState&) const = default;
};

// Makes the window fully transparent; a colour-key-only or unreadable layered window is left
// alone and reported as untouched.
WindowAlphaState make_window_transparent(os::WindowHandle w);
void restore_window_alpha(os::WindowHandle w, const WindowAlphaState& state);

// Transparent from construction until the guard goes away, however its scope is left: an early
// return, a failed call or an exception all give the window its look back.
class ScopedTransparency {
 public:
  explicit ScopedTransparency(os::WindowHandle w) : window_(w), state_(make_window_transparent(w)) {}
  ~ScopedTransparency() { restore(); }
  ScopedTransparency(const ScopedTransparency&) = delete;
  ScopedTransparency& operator=(const ScopedTransparency&) = delete;

  const WindowAlphaState& state() const { return state_; }
  // Restores now; later calls and the destructor do nothing.
  void restore();

 private:
  os::WindowHandle window_;
  WindowAlphaState state_;
  bool restored_ = false;
};

}  // namespace talvoro::wm
