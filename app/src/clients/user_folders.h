#pragma once
// The user's folders the AI clients keep their files in. Each is read from the environment at every
// call; nothing is created. None when the folder is not known: a relative path would make a
// connect write other programs' files under the working folder.

#include <filesystem>
#include <optional>
#include <string>

namespace talvoro::clients {

// USERPROFILE; none when it is absent or empty.
std::optional<std::filesystem::path> home_dir();

// APPDATA when set and not empty, else the home folder's AppData\Roaming.
std::optional<std::filesystem::path> roaming_appdata_dir();

// LOCALAPPDATA when set and not empty, else the home folder's AppData\Local.
std::optional<std::filesystem::path> local_appdata_dir();

// The DeepSeek Harness home: the home folder's .dsh.
std::optional<std::filesystem::path> dsh_home_dir();

// The refusal of a connect when the user's folder is not known, in the interface language.
std::string user_folder_unknown_text();

}  // namespace talvoro::clients
