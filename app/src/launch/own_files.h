#pragma once
// Talvoro's own files: the data folder (settings, key, recipes, logs) and the install folder. The
// agent opens none of them in another program, where it could rewrite what only the user decides.

#include <filesystem>
#include <optional>
#include <string_view>

namespace talvoro::launch {

inline constexpr std::string_view kOwnFileText =
    "PermissionError: that is Talvoro's own file; only the user changes it";

// Whether the path, every link on it followed, is the data folder, the install folder or the
// program file's folder, or lies inside one of them. A path that leads nowhere is not.
bool is_own_file(const std::filesystem::path& path);

// The local path a file: address names ("file:///C:/a%20b" is "C:/a b", "file://server/share" the
// share); none for any other address.
std::optional<std::filesystem::path> file_address_path(std::string_view address);

}  // namespace talvoro::launch
