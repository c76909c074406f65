#pragma once
// A window's own picture, drawn by the window into a memory bitmap (PrintWindow with
// PW_RENDERFULLCONTENT), so that a covered window can be seen too.

#include <cstdint>
#include <optional>
#include <vector>

#include "os/windows.h"

namespace talvoro::os {

// width x height pixels of 4 bytes in blue, green, red, fourth-byte order, rows top to bottom, as
// the window draws itself into a 32-bit top-down section of that size; none when the device
// context, the section or the print fails. The caller takes the size from window_rect.
std::optional<std::vector<std::uint8_t>> print_window(WindowHandle window, std::int32_t width,
                                                      std::int32_t height);

}  // namespace talvoro::os
