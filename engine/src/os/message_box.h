#pragma once
// The modal message box of the system.

#include <cstdint>
#include <string_view>

#include "os/windows.h"

namespace talvoro::os {

// MessageBoxW return values.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// MessageBoxW(owner, text, caption, style): the button chosen, 0 when the box cannot be shown.
// Blocks the calling thread until the box is closed.
int message_box(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                std::uint32_t style);

}  // namespace talvoro::os
