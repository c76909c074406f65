#pragma once
// Shortcut files of the stand-in shell in the Shell Link binary format: a header and a LinkInfo
// whose local base path is the target, as a real shortcut to a local file carries it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::os::sim {

// The bytes of a shortcut to `target` (a path in the system code page; UTF-8 on the stand-in).
std::string shell_link_bytes(std::string_view target);

// The local base path and common path suffix of a shortcut's LinkInfo, joined; none when the
// bytes are no shortcut or carry no local path.
std::optional<std::string> shell_link_local_path(std::string_view bytes);

// Writes a shortcut file to `target`.
void write_shortcut(const std::filesystem::path& file, std::string_view target);

}  // namespace talvoro::os::sim
