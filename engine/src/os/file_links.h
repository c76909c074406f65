#pragma once
// Folder links: directory symbolic links and junctions, which other programs' package folders use
// to point at a folder kept elsewhere.

#include <filesystem>
#include <optional>

#include "os/files.h"

namespace talvoro::os {

// True when the path itself (not followed) is a link: a reparse point whose tag is a name
// surrogate, as symbolic links and junctions are. Any failure is false.
bool is_folder_link(const std::filesystem::path& path);

// The path with every link on it resolved (GetFinalPathNameByHandleW); none when it leads nowhere.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

// What a link on the path itself says it points at, read from the link without following it: a
// symbolic link's or junction's substitute name ("\??\" written as "\\?\"; a relative link as
// written). An empty path for another kind of name-surrogate reparse point, whose target cannot be
// told; none when the path is no link (or cannot be looked at).
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path);

// Makes `link` a directory symbolic link to `target` (CreateSymbolicLinkW, unprivileged where the
// system allows it).
FileResult<void> create_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Deletes the link entry itself, never what it points at.
FileResult<void> remove_folder_link(const std::filesystem::path& link);

}  // namespace talvoro::os
