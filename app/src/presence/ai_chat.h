#pragma once
// Whether a top-level window is one where the user talks to an AI: an AI client, an editor with an
// AI chat or a terminal by its exe name, or a browser whose title names an AI chat.

#include <string_view>

#include "os/windows.h"

namespace talvoro::presence {

// The rule on a lower-cased exe name and the window's title (read only for browsers).
bool is_ai_chat_app(std::string_view exe_lower, std::string_view title);

bool is_ai_chat_window(os::WindowHandle window);

}  // namespace talvoro::presence
