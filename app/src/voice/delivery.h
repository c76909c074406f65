#pragma once
// Putting a recognised command into an AI client's chat input and sending it: through UI
// Automation while the window stays where it is, else through the clipboard and real keys with the
// window brought forward for a moment.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "os/windows.h"

namespace talvoro::voice {

// Success, or the failure text in the interface language.
tl::expected<void, std::string> send_to_chat(os::WindowHandle target, const std::string& text, bool send,
                                             os::WindowHandle prev);

// The chat job on the "uia" thread, up to four attempts: "inserted", "sent" or "".
std::string press_chat_send(os::WindowHandle target, const std::string& text, bool send);
// The focused input field's name, or "".
std::string focus_chat_input(os::WindowHandle target);
// Until the window is in front, at most 30 checks `ms` apart.
void wait_in_front(os::WindowHandle w, int ms);
void restore_foreground(os::WindowHandle prev, os::WindowHandle target);

}  // namespace talvoro::voice
