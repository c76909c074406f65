#pragma once
// Names for the nameless toolbar buttons of classic applications, read out of the owning process:
// each button's own text, else its tooltip, else the menu entry of its command.

#include <cstdint>
#include <string>
#include <vector>

#include "filters/elements.h"
#include "os/process_memory.h"
#include "wm/window_facts.h"

namespace talvoro::toolbars {

using uia::WindowHandle;

struct ToolbarButton {
  uia::Rect rect;
  std::string name;
};

void name_buttons_from_toolbars(WindowHandle window, std::vector<uia::UiaElement>& elements);

// The toolbar's named buttons in client coordinates, in button order.
std::vector<ToolbarButton> read_toolbar_buttons(WindowHandle toolbar, WindowHandle window);

// Empties both caches (a fresh desktop).
void clear_toolbar_caches();

// UTF-16 up to the first zero unit within one 520-byte read.
std::string read_remote_text(os::RemoteProcess& process, std::uint64_t page, std::uint64_t offset);

// The part before a tab, without ampersands, white space folded.
std::string clean_command_text(std::string_view text);

}  // namespace talvoro::toolbars
