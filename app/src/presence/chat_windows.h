#pragma once
// Which applications a voice command can name, and which of the open windows are AI chat windows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace talvoro::voice
