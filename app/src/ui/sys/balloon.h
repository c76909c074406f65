#pragma once
// Balloon notifications on the program's own tray icon.

#include <cstddef>
#include <string_view>

namespace talvoro::ui {

// The field filled with the text cut to n - 1 UTF-16 units and a zero; an empty text writes only
// the zero. Units after the zero are left as they were.
void copy_to_wide_buffer(char16_t* field, std::size_t n, std::string_view text);

template <std::size_t N>
void copy_to_wide_buffer(char16_t (&field)[N], std::string_view text) {
  static_assert(N >= 2);
  copy_to_wide_buffer(field, N, text);
}

// An information balloon with the title (63 units shown) and body (255 units) on the first of
// this process's tray windows whose icon the shell accepts among the ids 1 to 8; silent failure.
void tray_balloon(std::string_view title, std::string_view body);

}  // namespace talvoro::ui
