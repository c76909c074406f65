#pragma once
// Putting a recognised command into an AI client's chat input and sending it: through UI
// Automation while the window stays where it is, else through the clipboard and real keys with the
// window brought forward for a moment. Also which applications a command can name, and which of
// the open windows are AI chat windows.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "os/windows.h"

namespace talvoro::voice {

struct SpokenApp {
  const char* display_name;
  std::vector<const char*> spoken_names;
  std::vector<const char*> exe_names;
  std::vector<const char*> title_words;
};

const std::vector<SpokenApp>& spoken_apps();

// The display name of the application a window belongs to (by exe, or a browser's title); none.
std::optional<std::string> spoken_app_of_window(std::string_view exe, std::string_view title);
// The AI chat windows of unblocked applications in z-order, non-browser ones first.
std::vector<os::WindowHandle> list_app_windows();
// The first of those that belongs to the named application.
std::optional<os::WindowHandle> find_named_window(std::string_view name);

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
