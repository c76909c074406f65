#pragma once
// The window facts the walk and the scan handling ask for, in the terms they use.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Toolbars and menus of other processes.
std::vector<WindowHandle> descendant_windows(WindowHandle w);
bool window_visible(WindowHandle w);
std::string window_class_short(WindowHandle w);  // at most 32 characters
std::optional<os::uia::Rect> window_client_rect(WindowHandle w);
// ClientToScreen of the client origin.
std::optional<std::pair<std::int32_t, std::int32_t>> client_origin_on_screen(WindowHandle w);
// SendMessageTimeoutW with SMTO_ABORTIFHUNG; absent when not answered in time.
std::optional<std::intptr_t> send_message_timeout(WindowHandle w, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam,
                                                  std::uint32_t timeout_ms);
// GetMenu; 0 when the window has no menu bar.
std::uintptr_t window_menu(WindowHandle w);
// GetMenuStringW by command id into 256 characters; empty when there is none.
std::string menu_string(std::uintptr_t menu, std::int32_t command_id);

// Covered Chromium pages.
// The foreground window's real top-level window (Chromium inner windows resolved); none when none.
WindowHandle foreground_top_window();
// GetWindow(GW_HWNDPREV); none when it is the top window.
WindowHandle window_above(WindowHandle w);
// SetWindowPos without moving, sizing or activating: to the top, to the bottom, or behind `after`.
void raise_to_top(WindowHandle w);
void lower_to_bottom(WindowHandle w);
void place_behind(WindowHandle w, WindowHandle after);
// RedrawWindow of the whole window, its children and frame, erasing.
void redraw_whole_window(WindowHandle w);

}  // namespace talvoro::uia
