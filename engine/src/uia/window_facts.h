#pragma once
// The window facts the walk and the scan handling ask for, in the terms they use.

#include <cstdint>
#include <optional>
#include <string>

#include "os/uia.h"

namespace talvoro::uia {

using os::WindowHandle;

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// DWM extended frame bounds, else the window rectangle.
os::uia::Rect window_frame(WindowHandle w);
ScreenSize primary_screen_size();
std::string window_class(WindowHandle w);  // at most 256 characters; empty when unreadable
std::string window_title(WindowHandle w);  // at most 512 characters; empty when unreadable
std::uint32_t window_process(WindowHandle w);
// The root window under a screen point; absent when there is none.
std::optional<WindowHandle> root_window_at(std::int32_t x, std::int32_t y);
// WM_GETTEXTLENGTH within 300 ms; absent when the window does not answer.
std::optional<std::int64_t> window_text_length(WindowHandle w);

}  // namespace talvoro::uia
