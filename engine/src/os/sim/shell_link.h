#pragma once
// Shortcut files of the stand-in shell in the Shell Link binary format: a header, a LinkInfo whose
// local base path is the target, as a real shortcut to a local file carries it, and the string
// data (description, working folder, arguments, icon location) in UTF-16.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::os::sim {

// What a shortcut holds, as UTF-8 text (the target is in the system code page, which is UTF-8 on
// the stand-in).
struct ShellLinkFields {
  std::string target;
  std::string arguments;
  std::string working_folder;
  std::string description;
  std::string icon_file;
  std::int32_t icon_index = 0;
  bool operator==(const ShellLinkFields&) const = default;
};

std::string shell_link_bytes(const ShellLinkFields& link);
// A shortcut to `target` with nothing else set.
std::string shell_link_bytes(std::string_view target);

// Every field of the shortcut; none when the bytes are no shortcut or carry no local path. A string
// the flags do not announce is empty.
std::optional<ShellLinkFields> read_shell_link_fields(std::string_view bytes);

// The local base path and common path suffix of a shortcut's LinkInfo, joined; none when the
// bytes are no shortcut or carry no local path.
std::optional<std::string> shell_link_local_path(std::string_view bytes);

// Writes a shortcut file to `target`.
void write_shortcut(const std::filesystem::path& file, std::string_view target);

}  // namespace talvoro::os::sim
