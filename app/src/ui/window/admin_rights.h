#pragma once
// The Settings page's administrator-rights switch after the user confirmed it: the program moves
// to or from its administrator logon task, the autostart at logon going with it, and restarts.

namespace talvoro::ui {

struct UiApp;

// On the UI thread. When the task's presence already is `wanted`, only the form and a restart;
// otherwise the task is made or removed, the Startup shortcut trading places with its logon
// trigger. A failure changes nothing further and says so in an error box owned by the window.
void toggle_admin_autostart(bool wanted, UiApp& app);

// The question that asks for the change.
const char* admin_rights_question(bool wanted);

}  // namespace talvoro::ui
