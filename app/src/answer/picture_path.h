#pragma once
// The file paths `show_answer` reads pictures from: local drives only. A UNC path, a device path
// or a drive mapped to a network share would make Windows connect to a host the agent chose (over
// SMB, sending the user's credentials, or WebDAV), around every rule that links go through.

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace talvoro::answer {

inline constexpr std::string_view kNotLocalPicture =
    "PermissionError: pictures come from local drives or http(s) links";

// Whether the path's text names something other than a path on a drive: "\\host\share",
// "//host/share", "\\.\…", "\\?\…" other than "\\?\X:\…", or a device name (CON, NUL, COM1, …)
// as its last part. Either slash counts.
bool is_device_or_share_path(std::string_view text);

// The path (after "~" was expanded) made absolute, with every link on it replaced by what it
// points at, each step checked: the path to read, or kNotLocalPicture when any step leaves the
// local drives. A part that does not exist ends the resolving; reading then reports it.
tl::expected<std::filesystem::path, std::string> local_picture_path(const std::filesystem::path& path);

}  // namespace talvoro::answer
