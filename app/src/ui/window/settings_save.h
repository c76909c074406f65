#pragma once
// What the Settings page's buttons do: the save of the form with the autostart brought in line,
// the program's shortcuts, and the data folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/settings.h"
#include "shell/settings_snapshot.h"

namespace talvoro::ui {

struct UiApp;

// The blocklist's names: one a line, trimmed, empty lines skipped, in order.
std::vector<std::string> block_names(std::string_view text);

// The updates "Сохранить" writes, in the file's order and JSON forms; a ValueError when the port
// (1 to 65535) or a rate is not a whole number.
Result<Settings> settings_updates(const SettingsForm& form);

// "Сохранить": checks, writes, applies the rates, brings the autostart in line and sets the notice;
// what fails is said in an error box and what it stops is not done.
void save_settings_form(UiApp& app);

// "Создать ярлыки": the desktop and Start-menu shortcuts, and a box that says how it went.
void create_program_shortcuts(UiApp& app);

// "Папка настроек".
void open_data_folder();

}  // namespace talvoro::ui
