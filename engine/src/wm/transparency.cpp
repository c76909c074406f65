#include "wm/transparency.h"

namespace talvoro::wm {

namespace {
constexpr std::uint32_t kRedrawAll =
    os::rdw::kFrame | os::rdw::kAllChildren | os::rdw::kErase | os::rdw::kInvalidate;
}  // namespace

WindowAlphaState make_window_transparent(os::WindowHandle w) {
  WindowAlphaState state;
  state.ex_style = os::window_ex_style(w);
  if (state.ex_style & os::ex_style::kLayered) {
    auto attrs = os::layered_window_attributes(w);
    if (!attrs || !(attrs->flags & os::kLwaAlpha)) {
      state.layering = Layering::untouched;
      return state;
    }
    state.layering = Layering::was_layered;
    state.color_key = attrs->color_key;
    state.alpha = attrs->alpha;
    state.layered_flags = attrs->flags;
  } else {
    state.layering = Layering::was_plain;
  }
  os::set_window_ex_style(w, state.ex_style | os::ex_style::kLayered);
  os::set_layered_window_attributes(w, {0, 0, os::kLwaAlpha});
  return state;
}

void restore_window_alpha(os::WindowHandle w, const WindowAlphaState& state) {
  switch (state.layering) {
    case Layering::untouched:
      return;
    case Layering::was_plain:
      os::set_window_ex_style(w, state.ex_style);
      break;
    case Layering::was_layered:
      os::set_layered_window_attributes(w, {state.color_key, state.alpha, state.layered_flags});
      break;
  }
  os::redraw_window(w, kRedrawAll);
}

void ScopedTransparency::restore() {
  if (restored_) return;
  restored_ = true;
  restore_window_alpha(window_, state_);
}

}  // namespace talvoro::wm
