#pragma once
// The modal message box with the program's caption.

#include <cstdint>
#include <string_view>

#include "os/windows.h"

namespace talvoro::ui {

enum class MessageBoxKind : std::uint8_t { Question = 0, Information = 1, Error = 2 };

// The style of each kind: the buttons, the icon and MB_SETFOREGROUND.
std::uint32_t message_box_style(MessageBoxKind kind);

// Blocks until the box is closed: true for OK or Yes, false for No, a closed box or a box that
// could not be shown.
bool message_box(os::WindowHandle owner, std::string_view text, MessageBoxKind kind);

}  // namespace talvoro::ui
